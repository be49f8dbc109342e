#pragma once

#include <chrono>
#include <string>

namespace lumenkiln::preview {

// RFC 3339 text of a UTC time, as `startedAt` carries it:
// "2025-03-01T08:15:30+00:00", with a fraction of 3, 6 or 9 digits only
// when the time has one (the fewest that show it exactly), and always the
// offset "+00:00". Texts of this shape sort in time order.
std::string format_started_at(std::chrono::system_clock::time_point time);

}  // namespace lumenkiln::preview
