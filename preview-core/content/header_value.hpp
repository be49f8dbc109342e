#pragma once

#include <string_view>

namespace lumenkiln::preview {

// True when `value` may be sent or read as an HTTP header value: only the
// bytes 0x20 through 0x7E and the horizontal tab.
constexpr bool is_header_value(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != 0x09 && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

}  // namespace lumenkiln::preview
