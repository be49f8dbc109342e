/*
 * Keeps the settings, package version and test overrides constant and copies them into each new
 * builder, so changes to one builder never reach the next.
 */
#include "shell/updater/updater_plugin.hpp"

#include <utility>

namespace lumenkiln::shell::updater {

UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings, std::string package_version, UpdaterTestOverrides test)
    : settings_(std::move(settings)), package_version_(std::move(package_version)), test_(std::move(test)) {}

UpdaterBuilder UpdaterPlugin::builder() const { return UpdaterBuilder(settings_, package_version_, test_); }

}  // namespace lumenkiln::shell::updater
