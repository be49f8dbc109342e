/*
 * Pins down how version texts are parsed, printed, compared and stripped of a leading letter.
 * Parsing is strict and yields an empty result for malformed text; the ordering tests dereference
 * the result directly because their texts are well formed. Build metadata takes part in both
 * equality and order here, whereas Semantic Versioning leaves it out of precedence.
 */
#include "updater/semver.hpp"

#include <gtest/gtest.h>

namespace lumenkiln::updater {
namespace {

TEST(SemVerTest, ParsesAndPrintsCanonically) {
  auto v = parse_semver("1.20.3-rc.1.x-y+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(v->to_string(), "1.20.3-rc.1.x-y+build.007");
  // This is 2^64 - 1, the largest major number that fits; one more is refused in the next test.
  EXPECT_EQ(parse_semver("18446744073709551615.0.0")->major, 18446744073709551615u);
}

TEST(SemVerTest, RefusesMalformedText) {
  const char* bad[] = {
      "",
      "1.2",
      "1.2.3.4",
      "01.2.3",  // leading zero
      "1.02.3",
      "1.2.03",
      "1.2.3-01",  // numeric pre-release identifier with a leading zero
      "1.2.3-",
      "1.2.3+",
      "1.2.3-a..b",
      "1.2.3-a_b",
      "1.2.3+b..c",
      " 1.2.3",
      "1.2.3 ",
      "v1.2.3",  // the caller removes the letter
      "-1.2.3",
      "+1.2.3",
      "1.2.x",
      "18446744073709551616.0.0",  // beyond 64 bits
  };
  for (const char* text : bad) EXPECT_FALSE(parse_semver(text)) << text;
  EXPECT_TRUE(parse_semver("1.2.3-0"));
  // With a letter in it, 0a is not numeric and may start with a zero, and a lone hyphen is a valid
  // identifier.
  EXPECT_TRUE(parse_semver("1.2.3-0a.-"));
  EXPECT_TRUE(parse_semver("1.2.3+001"));
}

// Each row ranks strictly above the one before it.
TEST(SemVerTest, PrecedenceFollowsTheOrderOfSemanticVersioning) {
  const char* ascending[] = {
      "0.1.2-beta",
      "0.1.2",
      "0.1.3-beta",
      "0.1.10",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",  // alphanumeric above numeric
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",  // numeric identifiers by value
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.0+1",  // build metadata ranks last
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+a",
      "1.0.1",
      "1.1.0",
      "2.0.0",
  };
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    // Compares every pair both ways against the order of the indices: 1.0.0-beta.2 at 8 and
    // 1.0.0-beta.11 at 9 must give less, though a plain text comparison would put beta.11 first.
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      auto a = *parse_semver(ascending[i]);
      auto b = *parse_semver(ascending[j]);
      EXPECT_EQ(a <=> b, i <=> j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(a == b, i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVerTest, BuildIdentifiersWithLeadingZerosAreDistinct) {
  auto a = *parse_semver("1.0.0+1");
  auto b = *parse_semver("1.0.0+01");
  EXPECT_NE(a, b);
  // Only a difference is required; which of the two ranks higher is left open.
  EXPECT_NE(a <=> b, std::strong_ordering::equal);
}

TEST(SemVerTest, StripsEveryLeadingV) {
  EXPECT_EQ(strip_leading_v("v0.2.0"), "0.2.0");
  EXPECT_EQ(strip_leading_v("vvv0.2.0"), "0.2.0");
  EXPECT_EQ(strip_leading_v("0.2.0"), "0.2.0");
  EXPECT_EQ(strip_leading_v("V0.2.0"), "V0.2.0");
  EXPECT_EQ(strip_leading_v("vv"), "");
}

}  // namespace
}  // namespace lumenkiln::updater
