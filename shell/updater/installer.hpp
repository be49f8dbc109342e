#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>

#include "runtime/expected.hpp"
#include "shell/updater/updater_error.hpp"

namespace lumenkiln::shell::updater {

// The path of the running program's executable, links resolved.
std::optional<std::filesystem::path> running_executable_path();

// Replaces `target` with `file`, which must be an ELF executable
// (UpdaterError::NotAnExecutable otherwise). The file is written to a
// temporary file in the target's folder with mode 0755 and flushed to disk,
// then renamed over the target, so the target is at every moment either the
// old or the new executable. Any failure leaves the target untouched and
// removes the temporary file (UpdaterError::InstallFailed).
runtime::Expected<std::monostate, UpdaterError> replace_executable(std::span<const std::uint8_t> file,
                                                                   const std::filesystem::path& target);

}  // namespace lumenkiln::shell::updater
