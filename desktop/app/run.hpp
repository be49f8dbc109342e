#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "runtime/expected.hpp"
#include "shell/app_context.hpp"
#include "shell/builder.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::app {

// The text of a start-up whose shell could not be built.
inline constexpr const char* startup_failure_text = "无法启动 Lumenkiln 桌面应用。";

// Assembles and builds the program's shell with `context`: the plugins in
// order (single instance, dialogs, opener, clipboard), the desktop state with
// `updater` (package_updater) as the one managed state, command_dispatch as
// the command handler, the setup hook and the main window's event handler.
// `executable` is the path recorded at start-up that a restart runs, the same
// record that `updater`'s install target holds. The error is the shell's
// reason.
runtime::Expected<std::unique_ptr<shell::App>, std::string> build_desktop_app(shell::AppContext context,
                                                                              updater::UpdaterBuilder updater,
                                                                              std::filesystem::path executable);

// The program: records the executable's path, builds the package on its own
// thread, then the updater from it, then the shell, and runs the event loop, inside which the process
// normally ends. Returns the start-up failure text when the updater or the
// shell cannot be built, nothing when the loop returned.
std::optional<std::string> run();

}  // namespace lumenkiln::app
