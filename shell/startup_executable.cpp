/*
 * Reads the /proc/self/exe link through the non-throwing overload; a failure gives an empty path.
 */
#include "shell/startup_executable.hpp"

#include <system_error>

namespace lumenkiln::shell {

std::filesystem::path startup_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace lumenkiln::shell
