#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumenkiln::preview {

// Decodes every "%XX" of `text` (a plus sign stays a plus sign). Empty when
// a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text);

// Appends `text` with every byte except A-Z, a-z and 0-9 written as "%XX"
// (upper-case hexadecimal); `percent_encoded_size` is the length it adds.
void append_percent_encoded(std::string& out, std::string_view text);
std::size_t percent_encoded_size(std::string_view text);

}  // namespace lumenkiln::preview
