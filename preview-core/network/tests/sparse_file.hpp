#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "preview-core/network/http_connection.hpp"

namespace lumenkiln::preview::testing {

// A file of `size` zero bytes at `path` that takes no disk: large bodies
// for the streaming tests.
inline void make_sparse_file(const std::filesystem::path& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  if (!sized) throw std::runtime_error("cannot size " + path.string());
}

// Answers every request with the whole file at `path`, `size` bytes long.
inline RequestHandler whole_file_handler(std::filesystem::path path, std::uint64_t size) {
  return [path = std::move(path), size](http::verb, std::string_view,
                                        const http::fields&) -> runtime::Awaitable<Response> {
    Response r;
    r.head.result(http::status::ok);
    r.head.set(http::field::content_length, std::to_string(size));
    FileBody body;
    body.file = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    body.length = size;
    r.body = std::move(body);
    co_return r;
  };
}

}  // namespace lumenkiln::preview::testing
