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
#include "preview-core/content/response.hpp"
#include "runtime/async_runtime.hpp"

namespace lumenkiln::preview {

namespace http = boost::beast::http;

// The state of one preview's content handler.
struct ContentState {
  FolderHandle folder_handle;
  std::uint16_t port = 0;
  bool lan = false;
};

// The request handler of one preview, shared by all its connections.
class ContentHandler {
 public:
  ContentHandler(ContentState state, runtime::AsyncRuntime& runtime) : state_(std::move(state)), runtime_(runtime) {}

  // Answers one request; never throws for bad input. `target` is the raw
  // request target as received; it and `headers` must stay alive until the
  // returned awaitable has completed. A regular file that the kernel's
  // caches can answer for is opened and its start read on the calling
  // thread, without blocking; any other file-system work runs as one job on
  // the runtime's blocking pool, which holds its own share of the folder
  // handle, so a request abandoned meanwhile leaves the job to end by itself.
  runtime::Awaitable<Response> handle(http::verb method, std::string_view target,
                                      const http::fields& headers) const;

  const ContentState& state() const { return state_; }

 private:
  ContentState state_;
  runtime::AsyncRuntime& runtime_;
};

std::shared_ptr<const ContentHandler> content_handler(FolderHandle folder_handle, std::uint16_t port, bool lan,
                                             runtime::AsyncRuntime& runtime);

}  // namespace lumenkiln::preview
