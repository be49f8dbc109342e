#pragma once

#include <filesystem>

namespace lumenkiln::shell {

// The executable as it is when the program starts (/proc/self/exe, links
// resolved); empty when the link cannot be read. The program reads it once,
// first thing, and hands the one record to both users: a restart runs the
// file at this path, and an update replaces the file there, so both act on
// the same path even once the running image's own name reads "(deleted)".
std::filesystem::path startup_executable();

}  // namespace lumenkiln::shell
