/*
 * Splits a time into a calendar day and a time of day, prints them with padded fields, and adds
 * the shortest exact fraction and the UTC offset.
 */
#include "preview-core/registry/started_at.hpp"

#include <cstdio>

namespace lumenkiln::preview {

std::string format_started_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(time);
  // Rounds down, not toward zero, so a time before 1970 still gets a time of day that is not
  // negative.
  const auto day = floor<days>(ns);
  const year_month_day date(day);
  const hh_mm_ss clock(ns - day);
  const long long fraction = clock.subseconds().count();

  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  if (fraction != 0) {
    // 250000000 ns prints as .250, 1000 ns as .000001 and 1 ns as .000000001.
    if (fraction % 1000000 == 0) {
      n += std::snprintf(text + n, sizeof text - n, ".%03lld", fraction / 1000000);
    } else if (fraction % 1000 == 0) {
      n += std::snprintf(text + n, sizeof text - n, ".%06lld", fraction / 1000);
    } else {
      n += std::snprintf(text + n, sizeof text - n, ".%09lld", fraction);
    }
  }
  std::string out(text, static_cast<std::size_t>(n));
  out += "+00:00";
  return out;
}

}  // namespace lumenkiln::preview
