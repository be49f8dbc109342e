#pragma once

#include <string>
#include <string_view>

namespace lumenkiln::shell {

// The scheme under which the shell serves the embedded page files, at
// lumenkiln://localhost/.
inline constexpr std::string_view page_scheme = "lumenkiln";

// The URL of a page of the embedded files, e.g. "index.html".
std::string page_url(std::string_view page);

// True when `url` is on the shell's own page origin, "lumenkiln://localhost",
// without user name, password or port: the one origin this shell serves the
// page from. Only scheme and authority decide; path, query and fragment are
// not looked at. The shell's permission table and the application's caller
// guard both admit exactly this origin.
bool is_page_origin_url(std::string_view url);

}  // namespace lumenkiln::shell
