#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/expected.hpp"
#include "shell/app_context.hpp"
#include "shell/builder.hpp"
#include "updater/update.hpp"

namespace lumenkiln::app {

// The text of a start-up whose shell could not be built.
inline constexpr const char* startup_failure_text = "无法启动 Lumenkiln 桌面应用。";

// What a driver of the real program (the end-to-end tests) may change; the
// program itself passes nothing.
struct DesktopAppOptions {
  // Where the updater connects and whom it trusts, so that tests keep its
  // traffic on this machine.
  updater::UpdaterTestOverrides updater_test;
};

// Assembles and builds the program's shell with `context`: the plugins in
// order (single instance, dialogs, opener, clipboard, updater), the desktop
// state as the one managed state, command_dispatch as the command handler,
// the setup hook and the main window's event handler. The error is the
// shell's reason.
runtime::Expected<std::unique_ptr<shell::App>, std::string> build_desktop_app(shell::AppContext context,
                                                                              DesktopAppOptions options = {});

// The program: builds the package on its own thread, then the shell, and
// runs the event loop, inside which the process normally ends. Returns the
// start-up failure text when the shell cannot be built, nothing when the
// loop returned.
std::optional<std::string> run();

}  // namespace lumenkiln::app
