/*
 * Checks how a Range value and a file size become a Partial, Whole or Unsatisfiable result. A
 * table drives parse_range_value through single ranges and malformed text, and a second test
 * covers the missing header and, through parse_range, repeated headers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "preview-core/content/range.hpp"

namespace lumenkiln::preview {
namespace {

struct RangeCase {
  // Each row must hold a value, since the loop dereferences it for its trace; the missing value
  // has its own test.
  std::optional<std::string> value;
  std::uint64_t size;
  std::optional<Partial> expected;  // empty: Unsatisfiable (or Whole without a value)
};

TEST(ParseRange, ServesOneByteRangeOrRefuses) {
  // A Partial is a start and a length. For 10 bytes, "-3" starts at 10 - 3 = 7, and "3-100" is cut
  // to last byte 9, giving 9 - 3 + 1 = 7 bytes. The end 18446744073709551615 is the largest 64-bit
  // value, so adding one before cutting it to the size would wrap to 0. One plus sign before a
  // number is accepted, two are not.
  const RangeCase cases[] = {
      {"bytes=0-0", 10, Partial{0, 1}},
      {"bytes=5-", 10, Partial{5, 5}},
      {"bytes=-3", 10, Partial{7, 3}},
      {"bytes=-20", 10, Partial{0, 10}},
      {"bytes=3-100", 10, Partial{3, 7}},
      {"bytes=9-9", 10, Partial{9, 1}},
      {"bytes=+2-+3", 10, Partial{2, 2}},
      {"bytes=-+3", 10, Partial{7, 3}},
      {"bytes=0-18446744073709551615", 10, Partial{0, 10}},
      {"bytes=0-", 1, Partial{0, 1}},
      {"bytes=10-", 10, std::nullopt},
      {"bytes=-0", 10, std::nullopt},
      {"bytes=5-2", 10, std::nullopt},
      {"bytes=0-1,3-4", 10, std::nullopt},
      {"Bytes=0-1", 10, std::nullopt},
      {"bytes=abc", 10, std::nullopt},
      {"bytes=", 10, std::nullopt},
      {"bytes=-", 10, std::nullopt},
      {"bytes=1", 10, std::nullopt},
      {"bytes= 0-1", 10, std::nullopt},
      {"bytes=0-1 ", 10, std::nullopt},
      {"bytes=++1-", 10, std::nullopt},
      {"bytes=-1-2", 10, std::nullopt},
      {"bytes=18446744073709551616-", 10, std::nullopt},  // past 64 bits
      {"bytes=0-\x80", 10, std::nullopt},
      {"items=0-1", 10, std::nullopt},
      {"bytes=0-", 0, std::nullopt},  // any range of an empty file
      {"bytes=-1", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.value + " size " + std::to_string(c.size));
    const RangeResult r = parse_range_value(c.value, c.size);
    if (c.expected) {
      ASSERT_TRUE(std::holds_alternative<Partial>(r));
      EXPECT_EQ(std::get<Partial>(r).start, c.expected->start);
      EXPECT_EQ(std::get<Partial>(r).length, c.expected->length);
    } else {
      EXPECT_TRUE(std::holds_alternative<Unsatisfiable>(r));
    }
  }
}

TEST(ParseRange, NoHeaderIsTheWholeFileAndOnlyTheFirstValueCounts) {
  EXPECT_TRUE(std::holds_alternative<Whole>(parse_range_value(std::nullopt, 10)));
  boost::beast::http::fields headers;
  EXPECT_TRUE(std::holds_alternative<Whole>(parse_range(headers, 10)));
  EXPECT_TRUE(std::holds_alternative<Whole>(parse_range(headers, 0)));
  headers.insert(boost::beast::http::field::range, "bytes=0-0");
  // On its own this value is Unsatisfiable, as the table shows, so a Partial result proves that
  // the first header decided.
  headers.insert(boost::beast::http::field::range, "bytes=abc");
  const RangeResult r = parse_range(headers, 10);
  ASSERT_TRUE(std::holds_alternative<Partial>(r));
  EXPECT_EQ(std::get<Partial>(r).length, 1u);
}

}  // namespace
}  // namespace lumenkiln::preview
