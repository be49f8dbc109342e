#include "preview-core/content/file_response.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "preview-core/content/error_response.hpp"

namespace lumenkiln::preview {
namespace {

std::string content_range(std::uint64_t start, std::uint64_t length, std::uint64_t size) {
  std::string v = "bytes ";
  v.append(std::to_string(start)).push_back('-');
  v.append(std::to_string(start + length - 1)).push_back('/');
  v.append(std::to_string(size));
  return v;
}

// How the start of a body is read: with plain reads that may wait for the
// disk (on the blocking pool), or only from the page cache.
enum class ReadMode { Blocking, CachedOnly };

// What read_ahead found.
enum class ReadAhead { Done, Failed, WouldBlock };

// Reads up to `want` bytes from `start` into `out`, in reads of at most
// FILE_CHUNK_BYTES. Stops early at the end of the file or at a later read's
// error (the connection then meets the same end); Failed only when the first
// read fails. CachedOnly reads (preadv2 with RWF_NOWAIT) give WouldBlock for
// anything but data or the end of the file, and the pool reads it all again.
ReadAhead read_ahead(int fd, std::uint64_t start, std::size_t want, std::string& out, ReadMode mode) {
  out.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const std::size_t chunk = std::min(want - got, FILE_CHUNK_BYTES);
    iovec piece{out.data() + got, chunk};
    const ssize_t n = ::preadv2(fd, &piece, 1, static_cast<off_t>(start + got),
                                mode == ReadMode::CachedOnly ? RWF_NOWAIT : 0);
    if (n < 0) {
      if (mode == ReadMode::CachedOnly) return ReadAhead::WouldBlock;
      if (errno == EINTR) continue;
      if (got == 0) return ReadAhead::Failed;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return ReadAhead::Done;
}

// The response for an opened file, or nothing when a CachedOnly read would
// block; `file` is then still open and unread.
std::optional<Response> build_file_response(OpenedFile& file, const RangeResult& range, bool with_body,
                                            ReadMode mode) {
  Response r;
  r.head.version(11);
  if (std::holds_alternative<Unsatisfiable>(range)) {
    r.head.result(http::status::range_not_satisfiable);
    std::string v = "bytes */";
    v.append(std::to_string(file.size));
    r.head.set(http::field::content_range, v);
    set_content_length(r.head, 0);
    file.file.reset();
    return r;
  }

  std::uint64_t start = 0;
  std::uint64_t length = file.size;
  if (const auto* p = std::get_if<Partial>(&range)) {
    start = p->start;
    length = p->length;
    r.head.result(http::status::partial_content);
    r.head.set(http::field::content_range, content_range(start, length, file.size));
  } else {
    r.head.result(http::status::ok);
  }
  r.head.set(http::field::content_type, file.content_type);
  set_content_length(r.head, length);
  r.head.set(http::field::accept_ranges, "bytes");
  if (!with_body) {
    file.file.reset();
    return r;
  }

  FileBody body;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, PREFETCH_BYTES));
  if (want > 0) {
    switch (read_ahead(file.file.get(), start, want, body.prefetched, mode)) {
      case ReadAhead::WouldBlock:
        return std::nullopt;
      case ReadAhead::Failed:
        file.file.reset();
        return error_response(http::status::internal_server_error);
      case ReadAhead::Done:
        break;
    }
  }
  body.offset = start + body.prefetched.size();
  body.length = length - body.prefetched.size();
  // Nothing is left to stream when the whole body was read ahead.
  if (body.length > 0) {
    body.file = std::move(file.file);
  } else {
    file.file.reset();
  }
  r.body = std::move(body);
  return r;
}

}  // namespace

Response listing_response(std::string html) {
  Response r;
  r.head.version(11);
  r.head.result(http::status::ok);
  r.head.set(http::field::content_type, "text/html; charset=utf-8");
  set_content_length(r.head, html.size());
  r.body = std::move(html);
  return r;
}

Response file_response(OpenedFile file, const RangeResult& range, bool with_body) {
  return *build_file_response(file, range, with_body, ReadMode::Blocking);
}

std::optional<Response> cached_file_response(OpenedFile& file, const RangeResult& range, bool with_body) {
  return build_file_response(file, range, with_body, ReadMode::CachedOnly);
}

}  // namespace lumenkiln::preview
