#pragma once

#include <optional>
#include <string_view>

#include "desktop/lib/command_error.hpp"
#include "shell/app_handle.hpp"
#include "shell/page_origin.hpp"
#include "shell/window.hpp"

namespace lumenkiln::desktop {

// The URL scheme under which the shell serves the embedded page.
inline constexpr std::string_view page_scheme = shell::page_scheme;

// True only for the window "main" showing the shell's own page origin,
// "lumenkiln://localhost", without user name, password or port. Path, query
// and fragment are not looked at. Also the main window's navigation rule.
bool is_trusted_app_url(std::string_view label, std::string_view url);

// Run by command_dispatch before every command body, once the arguments are
// decoded. Nothing when the call may go on; otherwise FORBIDDEN (a foreign
// window or page, or an unreadable URL) or SERVER_STOPPED (the application
// is exiting). No side effect.
std::optional<CommandError> authorize_caller(const shell::Window& window, const shell::AppHandle& app);

}  // namespace lumenkiln::desktop
