/*
 * Feeds the raw input, unchanged, first to is_safe_segment and then to parse_request_path. A
 * refusal may carry just one of three statuses, and an accepted path must give segments that keep
 * within the limits and pass is_safe_segment themselves. Those segments are then percent-encoded
 * into a new path, which has to parse back to the same list.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "preview-core/content/fuzz/fuzz_check.hpp"
#include "preview-core/content/percent.hpp"
#include "preview-core/content/request_path.hpp"
#include "preview-core/content/utf8.hpp"

using namespace lumenkiln::preview;
using boost::beast::http::status;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  // A safe name can always stand in a path segment.
  if (is_safe_segment(path)) {
    FUZZ_CHECK(!path.empty() && path.front() != '.');
    FUZZ_CHECK(path.back() != '.' && path.back() != ' ');
    FUZZ_CHECK(path.find_first_of(":\\") == std::string_view::npos);
    for (char c : path) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }

  auto r = parse_request_path(path);
  if (!r) {
    const status e = r.error();
    FUZZ_CHECK(e == status::bad_request || e == status::not_found || e == status::uri_too_long);
    // The length is tested before decoding, so an overlong path gives 414 even when its escapes
    // are broken too.
    if (size > MAX_PATH_BYTES) FUZZ_CHECK(e == status::uri_too_long);
    return 0;
  }
  FUZZ_CHECK(size <= MAX_PATH_BYTES);
  const Segments& segments = r.value();
  FUZZ_CHECK(segments.size() <= MAX_PATH_SEGMENTS);
  std::string encoded;
  for (const std::string& s : segments) {
    FUZZ_CHECK(!s.empty());
    FUZZ_CHECK(s.find('/') == std::string::npos);
    FUZZ_CHECK(s.find('\0') == std::string::npos);
    FUZZ_CHECK(s.front() != '.');
    FUZZ_CHECK(is_valid_utf8(s));
    FUZZ_CHECK(is_safe_segment(s));
    encoded.push_back('/');
    append_percent_encoded(encoded, s);
  }
  // The segments written back as a fully encoded path read the same again.
  if (encoded.size() <= MAX_PATH_BYTES) {
    // Encoding can triple the length, so a path accepted raw may come out too long and is skipped.
    // An empty segment list is written as "/", since an empty path is refused.
    auto again = parse_request_path(encoded.empty() ? "/" : encoded);
    FUZZ_CHECK(again.has_value() && again.value() == segments);
  }
  return 0;
}
