/*
 * Checks is_rfc3339_date_time against fixed lists of texts to accept and to refuse; a failure
 * prints the text that caused it.
 */
#include "updater/rfc3339.hpp"

#include <gtest/gtest.h>

namespace lumenkiln::updater {
namespace {

TEST(Rfc3339Test, AcceptsDateTimes) {
  const char* good[] = {
      "2024-05-01T10:20:30Z",
      "2024-05-01t10:20:30z",
      "2024-05-01T10:20:30.123456789+08:00",
      "2024-05-01T23:59:59-00:30",
      "2024-02-29T00:00:00Z",  // leap year
      "2000-02-29T00:00:00Z",
      "2016-12-31T23:59:60Z",  // leap second
  };
  for (const char* text : good) EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
}

// The calendar rows depend on the year: 1900 is divisible by 100 but not by 400, so it has no 29
// February, while 2000 in the accepted list has one. The row ending in a space shows that the
// whole text must match.
TEST(Rfc3339Test, RefusesEverythingElse) {
  const char* bad[] = {
      "",
      "2024-05-01",
      "2024-05-01T10:20Z",
      "2024-05-01 10:20:30Z",
      "2024-05-01T10:20:30",  // no offset
      "2024-13-01T10:20:30Z",
      "2024-00-01T10:20:30Z",
      "2023-02-29T10:20:30Z",
      "1900-02-29T10:20:30Z",
      "2024-04-31T10:20:30Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T10:60:00Z",
      "2024-05-01T10:20:61Z",
      "2024-05-01T10:20:30.Z",
      "2024-05-01T10:20:30+0800",
      "2024-05-01T10:20:30+24:00",
      "2024-05-01T10:20:30Z ",
      "24-05-01T10:20:30Z",
      "not a date",
  };
  for (const char* text : bad) EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
}

}  // namespace
}  // namespace lumenkiln::updater
