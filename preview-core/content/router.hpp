#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/verb.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "preview-core/content/folder_handle.hpp"
#include "runtime/async_runtime.hpp"

namespace lumenkiln::preview {

namespace http = boost::beast::http;

// The router state of one preview server.
struct ContentState {
  FolderHandle folder_handle;
  std::uint16_t port = 0;
  bool lan = false;
};

// A file body that the connection streams: the open file, read from
// `offset` for `length` bytes in reads of at most 4096 bytes. `prefetched`
// holds bytes the lookup job already read ahead (they come first, and
// `offset`/`length` describe what follows them), so a small file goes out
// with its head in one write.
struct FileBody {
  FileDescriptor file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string prefetched;
};

// A complete response. Every response carries its Content-Length; a HEAD
// response keeps the length of the body it leaves out.
struct Response {
  http::response_header<> head;
  std::variant<std::monostate, std::string, FileBody> body;
};

// The request handler of one preview, shared by all its connections.
class Router {
 public:
  Router(ContentState state, runtime::AsyncRuntime& runtime) : state_(std::move(state)), runtime_(runtime) {}

  // Answers one request; never throws for bad input. `target` is the raw
  // request target as received.
  runtime::Awaitable<Response> handle(http::verb method, std::string_view target,
                                      const http::fields& headers) const;

  const ContentState& state() const { return state_; }

 private:
  ContentState state_;
  runtime::AsyncRuntime& runtime_;
};

std::shared_ptr<const Router> content_router(FolderHandle folder_handle, std::uint16_t port, bool lan,
                                             runtime::AsyncRuntime& runtime);

}  // namespace lumenkiln::preview
