/*
 * Converts between raw bytes and their "%XX" form. Decoding fails as a whole on the first bad
 * escape and returns no partial text. Encoding and its size count share is_kept, so a length
 * computed in advance matches what is appended.
 */
#include "preview-core/content/percent.hpp"

namespace lumenkiln::preview {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs three bytes from here on, so "%4" at the end is refused before the reads
    // below.
    if (text.size() - i < 3) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The result can be any byte, a slash or zero included: "%2F" gives 2 * 16 + 15 = 47, the
    // slash.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::size_t percent_encoded_size(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += is_kept(c) ? 1 : 3;
  return n;
}

void append_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (char c : text) {
    if (is_kept(c)) {
      out.push_back(c);
    } else {
      const auto b = static_cast<unsigned char>(c);
      const char esc[3] = {'%', digits[b >> 4], digits[b & 0x0F]};
      out.append(esc, 3);
    }
  }
}

}  // namespace lumenkiln::preview
