#include "preview-core/content/utf8.hpp"

namespace lumenkiln::preview {

Utf8Step utf8_step(std::string_view bytes, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, 1};
  // The length of the sequence and the range its second byte must fall in,
  // which rules out overlong forms, surrogates and values past U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  std::size_t valid = 1;  // bytes of the sequence that are well-formed so far
  if (length != 0 && i + 1 < bytes.size() && byte(i + 1) >= low && byte(i + 1) <= high) {
    valid = 2;
    while (valid < length && i + valid < bytes.size() && (byte(i + valid) & 0xC0) == 0x80) ++valid;
  }
  if (length != 0 && valid == length) return {length, length};
  return {0, valid};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // the common case, without a call
      ++i;
      continue;
    }
    const Utf8Step step = utf8_step(text, i);
    if (step.length == 0) return false;
    i += step.length;
  }
  return true;
}

}  // namespace lumenkiln::preview
