#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "preview-core/content/range.hpp"
#include "preview-core/content/resolved_target.hpp"
#include "preview-core/content/response.hpp"

namespace lumenkiln::preview {

// How much of a file body the lookup job reads ahead, so that small files
// need no read on the connection's side.
inline constexpr std::size_t PREFETCH_BYTES = 64 * 1024;

// 200 with the listing's HTML.
Response listing_response(std::string html);

// The response for an opened file: 416 (file closed unread) for an
// Unsatisfiable range, otherwise 200 or 206 with Content-Type,
// Content-Length and Accept-Ranges. With `with_body` (a GET), up to
// PREFETCH_BYTES of the body are read ahead from the range start in reads of
// at most FILE_CHUNK_BYTES, and the rest is left to the connection; a
// failure of the very first read gives 500. Without it (a HEAD), the file
// is closed at once. Blocking.
Response file_response(OpenedFile file, const RangeResult& range, bool with_body);

// The same response built without blocking, where the start of the body is
// in the page cache (every read of it, preadv2 with RWF_NOWAIT). Nothing
// when a read would have to wait (or fails): `file` is then still open, for
// file_response on the blocking pool. May run on a runtime thread.
std::optional<Response> cached_file_response(OpenedFile& file, const RangeResult& range, bool with_body);

}  // namespace lumenkiln::preview
