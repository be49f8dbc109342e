#include "desktop/app/updater_plugin.hpp"

#include <memory>

#include "updater/settings.hpp"
#include "updater/updater_plugin.hpp"

namespace lumenkiln::app {

shell::Plugin updater_plugin(updater::UpdaterTestOverrides test) {
  return shell::Plugin{"updater", [test = std::move(test)](shell::PluginContext& pc) -> std::optional<std::string> {
                         // The package carries the settings as the
                         // configuration writes them.
                         const auto* object = pc.context.config.plugins.if_contains("updater");
                         auto settings = object != nullptr && object->is_object()
                                             ? updater::read_updater_settings(object->get_object())
                                             : std::nullopt;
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
