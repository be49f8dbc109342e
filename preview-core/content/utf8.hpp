#pragma once

#include <cstddef>
#include <string_view>

namespace lumenkiln::preview {

// One step through UTF-8 bytes at a position.
struct Utf8Step {
  // The length of the well-formed sequence that starts there; 0 when the
  // bytes there are not one (overlong forms, surrogates, values past
  // U+10FFFF, stray or truncated sequences).
  std::size_t length;
  // How many bytes the step covers: `length` for a well-formed sequence,
  // otherwise the bytes that still began one (at least 1), which one
  // replacement character stands for.
  std::size_t consumed;
};

// `i` must be below bytes.size().
Utf8Step utf8_step(std::string_view bytes, std::size_t i);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace lumenkiln::preview
