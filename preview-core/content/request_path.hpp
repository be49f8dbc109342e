#pragma once

#include <ostream>  // boost/core's string_view needs the complete stream type

#include <boost/beast/http/status.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/expected.hpp"

namespace lumenkiln::preview {

// The longest raw request path served, in bytes.
inline constexpr std::size_t MAX_PATH_BYTES = 8192;
// The most segments a request path may have.
inline constexpr std::size_t MAX_PATH_SEGMENTS = 128;

using Segments = std::vector<std::string>;

// True when `text` may name an entry in a preview's URL: not empty, no
// leading dot, no trailing dot or space, no ":" or "\", no control
// character, no reserved device name as its stem (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9 and the superscript forms) and no "~" before a digit.
bool is_safe_segment(std::string_view text);

// Turns a raw (still percent-encoded) request path into its segments.
// Errors: 414 for a path over MAX_PATH_BYTES or more than MAX_PATH_SEGMENTS
// segments; 400 for a bad escape, a decoded text that is not UTF-8 or does
// not start with "/"; 404 for an unsafe segment. A path of slashes only
// gives no segments.
runtime::Expected<Segments, boost::beast::http::status> parse_request_path(std::string_view path);

}  // namespace lumenkiln::preview
