/*
 * Checks a date-time from left to right with one shared position, without building a time value
 * from it. The helpers move the position only when they succeed, and the first part that does not
 * fit ends the check. The text has to be used up exactly, so anything after the zone is refused.
 */
#include "updater/rfc3339.hpp"

#include <optional>

namespace lumenkiln::updater {
namespace {

// Reads exactly `width` digits at `pos` and advances past them.
std::optional<int> read_digits(std::string_view s, std::size_t& pos, std::size_t width) {
  // The subtraction is unsigned and needs pos <= s.size(). That holds because the position only
  // moves past characters already known to exist.
  if (s.size() - pos < width) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// `month` must be 1 to 12, as it indexes the table; the caller tests it first. 2000 and 2024 give
// February 29 days, 1900 gives 28.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  std::size_t pos = 0;
  auto year = read_digits(s, pos, 4);
  if (!year || !expect(s, pos, '-')) return false;
  auto month = read_digits(s, pos, 2);
  if (!month || *month < 1 || *month > 12 || !expect(s, pos, '-')) return false;
  auto day = read_digits(s, pos, 2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return false;
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't')) return false;
  ++pos;
  auto hour = read_digits(s, pos, 2);
  if (!hour || *hour > 23 || !expect(s, pos, ':')) return false;
  auto minute = read_digits(s, pos, 2);
  if (!minute || *minute > 59 || !expect(s, pos, ':')) return false;
  auto second = read_digits(s, pos, 2);
  if (!second || *second > 60) return false;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A point needs at least one digit after it, so "10:20:30.Z" is refused. The number of digits
    // has no upper limit.
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  char zone = s[pos++];
  if (zone == 'Z' || zone == 'z') return pos == s.size();
  if (zone != '+' && zone != '-') return false;
  auto offset_hour = read_digits(s, pos, 2);
  if (!offset_hour || *offset_hour > 23 || !expect(s, pos, ':')) return false;
  auto offset_minute = read_digits(s, pos, 2);
  return offset_minute && *offset_minute <= 59 && pos == s.size();
}

}  // namespace lumenkiln::updater
