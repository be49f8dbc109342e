/*
 * Keeps the settings, version and install target fixed at construction and copies them into each
 * new builder.
 */
#include "updater/updater_plugin.hpp"

#include <utility>

namespace lumenkiln::updater {

// install_target_ is computed from the member test_, not the moved-from parameter, so test_ must
// stay declared before it.
UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings, std::string package_version,
                             std::filesystem::path startup_executable, UpdaterTestOverrides test)
    : settings_(std::move(settings)),
      package_version_(std::move(package_version)),
      test_(std::move(test)),
      install_target_(test_.executable.empty() ? running_install_target(startup_executable)
                                               : file_install_target(test_.executable)) {}

UpdaterBuilder UpdaterPlugin::builder() const {
  UpdaterBuilder builder(settings_, package_version_, test_);
  builder.set_install_target(install_target_);
  return builder;
}

}  // namespace lumenkiln::updater
