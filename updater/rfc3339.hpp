#pragma once

#include <string_view>

namespace lumenkiln::updater {

// True when `text` is an RFC 3339 date-time: "2024-05-01T10:20:30Z",
// optionally with a fraction of a second and a numeric offset
// ("2024-05-01T10:20:30.5+08:00"). "T" and "Z" may be lower case. Every field
// is range-checked, the day against its month (leap years included); a
// second of 60 is accepted for leap seconds.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace lumenkiln::updater
