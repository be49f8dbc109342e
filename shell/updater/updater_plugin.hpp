#pragma once

#include <string>

#include "shell/updater/settings.hpp"
#include "shell/updater/update.hpp"
#include "shell/updater/updater.hpp"

namespace lumenkiln::shell::updater {

// The updater as the shell offers it to the application: registered once as
// managed state at start-up with the package's updater settings and version,
// and reached by type for the life of the process. Test overrides are given
// only here, at construction; the program passes none.
class UpdaterPlugin {
 public:
  UpdaterPlugin(UpdaterSettings settings, std::string package_version, UpdaterTestOverrides test = {});

  UpdaterPlugin(const UpdaterPlugin&) = delete;
  UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

  // A builder pre-filled from the settings (endpoints, public key, signed
  // version rule, install mode) with the package version as the version a
  // release must exceed. Each call starts afresh.
  UpdaterBuilder builder() const;

 private:
  const UpdaterSettings settings_;
  const std::string package_version_;
  const UpdaterTestOverrides test_;
};

}  // namespace lumenkiln::shell::updater
