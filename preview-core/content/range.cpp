/*
 * Turns a Range value and a file size into the whole file, one byte range or a refusal.
 * parse_range picks the header and leaves the rest to parse_range_value, which checks the form,
 * splits at the first dash and clamps the bounds to the file. A second dash or a comma ends up in
 * a number and makes parse_number fail.
 */
#include "preview-core/content/range.hpp"

#include <algorithm>
#include <limits>

#include "preview-core/content/header_value.hpp"

namespace lumenkiln::preview {
namespace {

// A decimal number with one optional leading plus sign; empty when the text
// has anything else or the value does not fit in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. After 1844674407370955161 a final 5 still
    // fits, while a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

RangeResult parse_range_value(std::optional<std::string_view> value, std::uint64_t size) {
  if (!value) return Whole{};
  static constexpr std::string_view unit = "bytes=";
  const std::string_view v = *value;
  if (!is_header_value(v) || v.size() <= unit.size() || !v.starts_with(unit)) return Unsatisfiable{};
  // Must come before size - 1 below, which would wrap around for an empty file.
  if (size == 0) return Unsatisfiable{};

  const std::string_view bounds = v.substr(unit.size());
  const std::size_t dash = bounds.find('-');
  if (dash == std::string_view::npos) return Unsatisfiable{};
  const std::string_view a = bounds.substr(0, dash);
  const std::string_view b = bounds.substr(dash + 1);

  std::uint64_t start = 0;
  std::uint64_t end = size - 1;
  if (!a.empty()) {
    auto first = parse_number(a);
    if (!first) return Unsatisfiable{};
    start = *first;
    if (!b.empty()) {
      auto last = parse_number(b);
      if (!last) return Unsatisfiable{};
      end = std::min(*last, size - 1);
    }
  } else {
    // For "-N" the last N bytes are meant: "-500" of 200 bytes starts at 0, of 800 at 300. A lone
    // "-" fails as an empty number.
    auto suffix = parse_number(b);
    if (!suffix || *suffix == 0) return Unsatisfiable{};
    start = *suffix > size ? 0 : size - *suffix;
  }
  // Both bounds are inclusive, so "2-5" has length 4. A start past the end or a reversed pair such
  // as "5-2" is refused.
  if (start < size && end >= start) return Partial{start, end - start + 1};
  return Unsatisfiable{};
}

RangeResult parse_range(const boost::beast::http::fields& headers, std::uint64_t size) {
  auto it = headers.find(boost::beast::http::field::range);
  if (it == headers.end()) return Whole{};
  return parse_range_value(it->value(), size);
}

}  // namespace lumenkiln::preview
