#pragma once

#include <boost/beast/http/fields.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace lumenkiln::preview {

// The request carries no Range header: the whole file is sent.
struct Whole {};
// One satisfiable byte range; `length` is at least 1 and start + length
// never exceeds the file's size.
struct Partial {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};
// A Range header that cannot be served: answered with 416.
struct Unsatisfiable {};

using RangeResult = std::variant<Whole, Partial, Unsatisfiable>;

// The single byte range asked for by the first Range header, for a file of
// `size` bytes. Only "bytes=A-B", "bytes=A-" and "bytes=-N" are served;
// a list of ranges, whitespace, another unit or any range of an empty file
// is Unsatisfiable.
RangeResult parse_range(const boost::beast::http::fields& headers, std::uint64_t size);

// The same rule on the first Range value itself (none when absent), for a
// caller that has copied it out of the request.
RangeResult parse_range_value(std::optional<std::string_view> value, std::uint64_t size);

}  // namespace lumenkiln::preview
