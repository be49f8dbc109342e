#include "updater/installer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

namespace lumenkiln::updater {
namespace {

using runtime::Unexpected;

// The temporary files of an install: ".<executable>.update-" and the six
// characters that mkostemp puts in place of "XXXXXX".
constexpr std::string_view kTempInfix = ".update-";
constexpr std::size_t kTempSuffixLength = 6;

std::string temp_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTempInfix);
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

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

// Removes what an install that ended before its rename (a crash, a power
// cut) left beside the target: regular files of this user named like its
// temporary files. Only one install runs at a time, so none of them is in
// use. A file that cannot be removed is left; the new one gets a fresh name.
void remove_stale_temp_files(const std::filesystem::path& target) {
  const std::string prefix = temp_prefix(target);
  const std::filesystem::path folder = folder_of(target);
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Gives the new file the target's owner, group and permission bits, as far
// as this process may. Changing the owner needs privileges that a user's own
// install lacks (EPERM), and the group only works for a group of the user;
// both are then left as they are. A set-user-id or set-group-id bit is kept
// only where the owner or group was reproduced, so the new file never runs
// with an identity that the old one did not have.
bool copy_ownership_and_mode(int fd, const struct stat& target) {
  if (::fchown(fd, target.st_uid, target.st_gid) != 0) {
    if (errno != EPERM) return false;
    if (::fchown(fd, static_cast<uid_t>(-1), target.st_gid) != 0 && errno != EPERM) return false;
  }
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  mode_t mode = target.st_mode & 07777;
  if (now.st_uid != target.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (now.st_gid != target.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  return ::fchmod(fd, mode) == 0;
}

}  // namespace

std::optional<InstallTarget> running_install_target(const std::filesystem::path& startup_path) {
  if (startup_path.empty()) return std::nullopt;
  // stat follows the link to the running file itself, whatever its path
  // names now.
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return std::nullopt;
  return InstallTarget{startup_path, st.st_dev, st.st_ino};
}

std::optional<InstallTarget> file_install_target(const std::filesystem::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return InstallTarget{path, st.st_dev, st.st_ino};
}

runtime::Expected<std::monostate, UpdaterError> check_install_target(const InstallTarget& target) {
  if (!target.path.has_filename()) return Unexpected(UpdaterError::InstallTargetChanged);
  struct stat st {};
  if (::stat(target.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != target.device ||
      st.st_ino != target.inode) {
    return Unexpected(UpdaterError::InstallTargetChanged);
  }
  // Creating the temporary file and renaming it need write and search
  // permission on the folder, with the effective identity; a read-only
  // mount answers EROFS.
  if (::faccessat(AT_FDCWD, folder_of(target.path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Unexpected(UpdaterError::InstallFolderNotWritable);
  }
  return std::monostate{};
}

runtime::Expected<std::monostate, UpdaterError> replace_executable(std::span<const std::uint8_t> file,
                                                                   const InstallTarget& target) {
  static constexpr std::uint8_t kElfMagic[] = {0x7f, 'E', 'L', 'F'};
  if (file.size() < sizeof kElfMagic || std::memcmp(file.data(), kElfMagic, sizeof kElfMagic) != 0) {
    return Unexpected(UpdaterError::NotAnExecutable);
  }
  if (auto ok = check_install_target(target); !ok) return ok;
  struct stat old_file {};
  if (::stat(target.path.c_str(), &old_file) != 0) return Unexpected(UpdaterError::InstallFailed);

  remove_stale_temp_files(target.path);
  // Beside the target, so that the rename stays within one file system.
  const std::filesystem::path folder = folder_of(target.path);
  std::string temp = (folder / (temp_prefix(target.path) + "XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Unexpected(UpdaterError::InstallFailed);

  bool written = write_all(fd, file) && copy_ownership_and_mode(fd, old_file) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), target.path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Unexpected(UpdaterError::InstallFailed);
  }
  sync_folder(folder);
  return std::monostate{};
}

}  // namespace lumenkiln::updater
