#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "updater/settings.hpp"
#include "updater/update.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::updater {

// The updater as the shell offers it to the application: registered once as
// managed state at start-up with the package's updater settings and version,
// and reached by type for the life of the process. Test overrides are given
// only here, at construction; the program passes none.
class UpdaterPlugin {
 public:
  // `startup_executable` is the executable's path as the shell recorded it
  // at start-up; with the identity of the running file, taken now, it is the
  // install target of every update (a stand-in of the test overrides takes
  // its place).
  UpdaterPlugin(UpdaterSettings settings, std::string package_version, std::filesystem::path startup_executable,
                UpdaterTestOverrides test = {});

  UpdaterPlugin(const UpdaterPlugin&) = delete;
  UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

  // A builder pre-filled from the settings (endpoints, public key, signed
  // version rule, install mode) with the package version as the version a
  // release must exceed, and the install target. Each call starts afresh.
  UpdaterBuilder builder() const;

  const std::optional<InstallTarget>& install_target() const { return install_target_; }

 private:
  const UpdaterSettings settings_;
  const std::string package_version_;
  const UpdaterTestOverrides test_;
  const std::optional<InstallTarget> install_target_;
};

}  // namespace lumenkiln::updater
