/*
 * Gathers the generated package data and the caller's page files into the one context the shell is
 * built from; an icon that cannot be decoded costs a warning, not the start-up.
 */
#include "desktop/app/app_context.hpp"

#include <iostream>
#include <memory>

#include "desktop/app/package_data.hpp"
#include "shell/gtk/window_icon.hpp"

namespace lumenkiln::app {

std::optional<shell::WindowIcon> load_default_window_icon(std::span<const std::uint8_t> image,
                                                          std::ostream& warnings) {
  auto icon = shell::gtk::decode_window_icon(image, shell::gtk::window_icon_size);
  if (icon) return std::move(icon.value());
  // The flush of std::endl puts the warning out at once, even if start-up stops soon after.
  warnings << "failed to load the default window icon from the application icon resource: " << icon.error()
           << std::endl;
  return std::nullopt;
}

shell::AppContext build_app_context(shell::EmbeddedPageFiles page_files) {
  shell::AppContext context;
  context.config = package_config();
  // Shared and const, so copies of the context can refer to one set of page files without changing
  // it.
  context.page_files = std::make_shared<const shell::EmbeddedPageFiles>(std::move(page_files));
  context.default_window_icon = load_default_window_icon(default_window_icon_png(), std::cerr);
  context.package = package_metadata();
  context.manifests.emplace(shell::AppContext::app_manifest_key, app_permission_manifest());
  context.permission_table = package_permission_table();
#ifdef LUMENKILN_DEV_SERVER
  // A development build (make dev): the page comes from the development
  // server, under the development policy.
  context.page_from_dev_server = true;
#endif
  return context;
}

}  // namespace lumenkiln::app
