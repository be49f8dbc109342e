#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::updater {

struct Header {
  std::string name;
  std::string value;
};
using HeaderList = std::vector<Header>;

// The value of the first header named `name` (compared without regard to
// letter case), or nothing.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// A header that may be sent: the name is a non-empty token, and neither part
// holds a line break or a NUL that would let it split the request.
bool is_valid_request_header(const Header& header);

// The "Content-Length" rule of downloads: an optional "+", then one or more
// decimal digits and nothing else, with a value that fits 64 bits. Anything
// else is no length.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace lumenkiln::updater
