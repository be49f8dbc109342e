/*
 * Finds the running program's file and swaps an executable for a new one held in memory. The swap
 * goes through a temporary file that is written, given its mode, flushed and closed before a
 * rename puts it in place. That order matters: the target's name must not point at data that has
 * yet to reach the disk.
 */
#include "shell/updater/installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace lumenkiln::shell::updater {
namespace {

using runtime::Unexpected;

// One write may take only part of the data, so the loop goes on with the rest; a call interrupted
// by a signal is repeated.
bool write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes the rename itself durable. A failure here cannot undo the rename,
// which has already happened, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

runtime::Expected<std::monostate, UpdaterError> replace_executable(std::span<const std::uint8_t> file,
                                                                   const std::filesystem::path& target) {
  static constexpr std::uint8_t kElfMagic[] = {0x7f, 'E', 'L', 'F'};
  // The size is tested first so that memcmp does not read past the end of a short file.
  if (file.size() < sizeof kElfMagic || std::memcmp(file.data(), kElfMagic, sizeof kElfMagic) != 0) {
    return Unexpected(UpdaterError::NotAnExecutable);
  }
  if (target.empty() || !target.has_filename()) return Unexpected(UpdaterError::InstallFailed);

  // Beside the target, so that the rename stays within one file system.
  std::filesystem::path folder = target.parent_path();
  // mkostemp replaces the six X characters in `temp` itself, so afterwards it holds the real name.
  // For a target of "app" the folder is empty and the file lands in the current directory.
  std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Unexpected(UpdaterError::InstallFailed);

  // mkostemp creates the file readable and writable by its owner alone, hence the fchmod.
  bool written = write_all(fd, file) && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Unexpected(UpdaterError::InstallFailed);
  }
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return std::monostate{};
}

}  // namespace lumenkiln::shell::updater
