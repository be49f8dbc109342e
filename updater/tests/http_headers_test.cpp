#include "updater/http_headers.hpp"

#include <gtest/gtest.h>

namespace lumenkiln::updater {
namespace {

TEST(HttpHeadersTest, ContentLengthRule) {
  struct Row {
    const char* value;
    std::optional<std::uint64_t> length;
  } rows[] = {
      {"0", 0},
      {"1234", 1234},
      {"+1234", 1234},
      {"0001", 1},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},  // beyond 64 bits
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {" 12", std::nullopt},
      {"0x10", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_content_length(row.value), row.length) << row.value;
}

TEST(HttpHeadersTest, FindsHeadersWithoutRegardToCase) {
  HeaderList headers{{"Content-Type", "a"}, {"content-type", "b"}, {"X", ""}};
  EXPECT_EQ(find_header(headers, "CONTENT-TYPE"), "a");
  EXPECT_EQ(find_header(headers, "x"), "");
  EXPECT_FALSE(find_header(headers, "Accept"));
}

TEST(HttpHeadersTest, RequestHeadersCannotSplitTheRequest) {
  EXPECT_TRUE(is_valid_request_header({"Accept", "application/json"}));
  EXPECT_TRUE(is_valid_request_header({"X-Token", ""}));
  EXPECT_FALSE(is_valid_request_header({"", "x"}));
  EXPECT_FALSE(is_valid_request_header({"Bad Name", "x"}));
  EXPECT_FALSE(is_valid_request_header({"Bad:Name", "x"}));
  EXPECT_FALSE(is_valid_request_header({"X", "a\r\nHost: evil"}));
  EXPECT_FALSE(is_valid_request_header({"X", "a\nb"}));
  EXPECT_FALSE(is_valid_request_header({"X", std::string("a\0b", 3)}));
  EXPECT_FALSE(is_valid_request_header({std::string("X\0", 2), "a"}));
}

}  // namespace
}  // namespace lumenkiln::updater
