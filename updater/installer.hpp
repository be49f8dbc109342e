#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>

#include "runtime/expected.hpp"
#include "updater/updater_error.hpp"

namespace lumenkiln::updater {

// The executable file an update replaces, as the program found it when it
// started: the path it was started from (the path a restart runs again) and
// the identity (device and inode) of the file that is running.
struct InstallTarget {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

// The running program's target: `startup_path`, the executable's path as
// the program recorded it at start-up (the same record that a restart
// runs), with the identity of the running image (/proc/self/exe, which names
// the running file even after its path has been replaced). Nothing when the
// path is empty or the image cannot be examined.
std::optional<InstallTarget> running_install_target(const std::filesystem::path& startup_path);

// A stand-in for the running file (tests): the file at `path` as it is now.
std::optional<InstallTarget> file_install_target(const std::filesystem::path& path);

// What can be known before anything is stopped: the path still names the
// recorded file (not replaced, moved or deleted since; otherwise
// UpdaterError::InstallTargetChanged), and its folder lets this process
// create and rename files (otherwise UpdaterError::InstallFolderNotWritable).
runtime::Expected<std::monostate, UpdaterError> check_install_target(const InstallTarget& target);

// Replaces the target with `file`, which must be an ELF executable
// (UpdaterError::NotAnExecutable otherwise), after check_install_target.
// Temporary files of an earlier install that never reached its rename are
// removed first. The file is written to a temporary file in the target's
// folder, given the target's permission bits (and its owner and group where
// the process may set them; set-id bits only when those match), flushed to
// disk and renamed over the target, so the path names at every moment either
// the old or the new executable. Any failure after the check leaves the
// target untouched and removes the temporary file
// (UpdaterError::InstallFailed).
runtime::Expected<std::monostate, UpdaterError> replace_executable(std::span<const std::uint8_t> file,
                                                                   const InstallTarget& target);

}  // namespace lumenkiln::updater
