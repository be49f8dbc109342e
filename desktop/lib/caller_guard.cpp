/*
 * Decides from the calling window's label and current URL, then from the lifecycle state, whether
 * a command may go on.
 */
#include "desktop/lib/caller_guard.hpp"

#include <string>

#include "desktop/lib/desktop_state.hpp"
#include "shell/page_origin.hpp"

namespace lumenkiln::desktop {

bool is_trusted_app_url(std::string_view label, std::string_view url) {
  return label == "main" && shell::is_page_origin_url(url);
}

std::optional<CommandError> authorize_caller(const shell::Window& window, const shell::AppHandle& app) {
  const std::optional<std::string> url = window.current_url();
  if (!url || !is_trusted_app_url(window.label(), *url)) return command_error(CommandFailure::Forbidden);
  // Checked after the page, so a foreign caller gets Forbidden even during shutdown.
  // InstallingUpdate does not count as exiting.
  if (app.get_state<DesktopState>().lifecycle.is_exiting()) return command_error(CommandFailure::AppExiting);
  return std::nullopt;
}

}  // namespace lumenkiln::desktop
