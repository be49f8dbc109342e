/*
 * Decides which names may appear in a request path and splits a raw path into such names.
 * parse_request_path checks the raw length, decodes the whole text once, checks it as UTF-8 and
 * only then cuts it at slashes. Each non-empty piece has to pass is_safe_segment, so the rules
 * apply to decoded text and an escape cannot hide a character from them.
 */
#include "preview-core/content/request_path.hpp"

#include <optional>

#include "preview-core/content/percent.hpp"
#include "preview-core/content/utf8.hpp"

namespace lumenkiln::preview {
namespace {

using boost::beast::http::status;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The second argument must already be in upper case; only the first is folded.
bool equals_upper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// The reserved device names, compared on the stem (the text before the
// first dot) without regard to ASCII case.
bool is_reserved_stem(std::string_view stem) {
  for (std::string_view name : {"CON", "PRN", "AUX", "NUL"}) {
    if (equals_upper(stem, name)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!equals_upper(prefix, "COM") && !equals_upper(prefix, "LPT")) return false;
  const std::string_view rest = stem.substr(3);
  // Exactly one digit from 1 to 9 may follow, so "COM1" is reserved while "COM0" and "COM10" are
  // not.
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  // Superscript one, two and three (U+00B9, U+00B2, U+00B3) in UTF-8.
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

// C0 controls and DEL as bytes; C1 controls (U+0080 to U+009F) as their
// two-byte UTF-8 form C2 80 to C2 9F.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Finds names in the style of PROGRA~1, with the marker at any position.
bool has_short_name_marker(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '~' && text[i + 1] >= '0' && text[i + 1] <= '9') return true;
  }
  return false;
}

}  // namespace

bool is_safe_segment(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '.') return false;
  if (text.back() == '.' || text.back() == ' ') return false;
  if (text.find_first_of(":\\") != std::string_view::npos) return false;
  if (has_control_character(text)) return false;
  // With no dot, find gives npos and the whole text is the stem. "con.txt" is refused because its
  // stem is "con".
  if (is_reserved_stem(text.substr(0, text.find('.')))) return false;
  if (has_short_name_marker(text)) return false;
  return true;
}

runtime::Expected<Segments, status> parse_request_path(std::string_view path) {
  using runtime::Unexpected;
  if (path.size() > MAX_PATH_BYTES) return Unexpected(status::uri_too_long);
  // Decoding comes before splitting, so "/a%2Fb" gives the two segments "a" and "b". It happens
  // once: "%252F" becomes the plain text "%2F".
  std::optional<std::string> decoded = percent_decode(path);
  if (!decoded || !is_valid_utf8(*decoded)) return Unexpected(status::bad_request);
  const std::string_view text = *decoded;
  if (text.empty() || text.front() != '/') return Unexpected(status::bad_request);

  Segments segments;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(pos, end - pos);
    pos = end + 1;
    // Repeated and trailing slashes add nothing, so "//a/" gives just "a".
    if (piece.empty()) continue;
    // Refuses "." and ".." by their leading dot, so no segment can step up to a parent folder.
    if (!is_safe_segment(piece)) return Unexpected(status::not_found);
    segments.emplace_back(piece);
    if (segments.size() > MAX_PATH_SEGMENTS) return Unexpected(status::uri_too_long);
  }
  return segments;
}

}  // namespace lumenkiln::preview
