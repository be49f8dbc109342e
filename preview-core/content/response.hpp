#pragma once

#include <boost/beast/http/message.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "preview-core/content/folder_handle.hpp"

namespace lumenkiln::preview {

namespace http = boost::beast::http;

// The largest single read of a file body.
inline constexpr std::size_t FILE_CHUNK_BYTES = 4096;

// A file body that the connection streams: the open file, read from
// `offset` for `length` bytes in reads of at most 4096 bytes. `prefetched`
// holds bytes the lookup job already read ahead (they come first, and
// `offset`/`length` describe what follows them), so a small file goes out
// with its head in one write. When `prefetched` is the whole body, `length`
// is 0 and `file` is already closed.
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

}  // namespace lumenkiln::preview
