/*
 * Turns the package's "updater" settings into a builder, or into nothing at the first missing or
 * unreadable piece, which run() reports as a failed start-up.
 */
#include "desktop/app/package_updater.hpp"

#include <utility>

#include "updater/installer.hpp"
#include "updater/settings.hpp"

namespace lumenkiln::app {

std::optional<updater::UpdaterBuilder> package_updater(const shell::AppContext& context,
                                                       const std::filesystem::path& executable) {
  const auto* object = context.config.plugins.if_contains("updater");
  // An absent key gives null; the type test must precede get_object, which does not check.
  if (object == nullptr || !object->is_object()) return std::nullopt;
  auto settings = updater::read_updater_settings(object->get_object());
  if (!settings) return std::nullopt;
  updater::UpdaterBuilder builder(std::move(*settings), context.package.version.text());
  builder.set_install_target(updater::running_install_target(executable));
  return builder;
}

}  // namespace lumenkiln::app
