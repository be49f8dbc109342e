#include "desktop/app/updater_plugin.hpp"

#include <memory>

#include "updater/settings.hpp"
#include "updater/updater_plugin.hpp"

namespace lumenkiln::app {

shell::Plugin updater_plugin(updater::UpdaterTestOverrides test) {
  return shell::Plugin{"updater", [test = std::move(test)](shell::PluginContext& pc) -> std::optional<std::string> {
                         // The facility reads the settings in the form the
                         // package writes them.
                         auto settings = updater::read_updater_settings(
                             shell::updater_settings_json(pc.context.config.updater));
                         if (!settings) return std::string("the package's updater settings cannot be read");
                         // The shell's record of the executable: the file an
                         // update replaces is the one a restart runs.
                         pc.state.manage(std::make_shared<updater::UpdaterPlugin>(
                             std::move(*settings), pc.context.package.version.text(), pc.app.executable_path(),
                             test));
                         return std::nullopt;
                       }};
}

}  // namespace lumenkiln::app
