#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/async_runtime.hpp"
#include "shell/app_handle.hpp"
#include "shell/events.hpp"
#include "shell/window.hpp"

namespace lumenkiln::app {

// The shell's callbacks of the program. All but shutdown_task run on the
// main thread.

// The setup hook: records the package version as the update status's
// current version and creates the window "main" (the embedded page, title
// "Lumenkiln", inner size 1180 × 780, at least 760 × 560, centred, navigation
// kept on the page origin, no new windows). The error is the window's.
std::optional<std::string> setup_main_window(shell::AppHandle& app);

// The main window's navigation rule: the page origin only.
bool main_navigation_guard(const std::string& url);

// Every request of the page for a new window is refused.
shell::WindowConfig::NewWindowAnswer deny_new_windows(const std::string& url);

// A close request of "main" is always prevented; the first one while the
// program runs starts the orderly shutdown.
void on_main_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// Running -> Exiting by compare-and-swap; the winner spawns the shutdown.
void request_shutdown(shell::AppHandle& app);

// Stops every preview, approves the exit and exits with code 0.
runtime::Awaitable<void> shutdown_task(std::shared_ptr<shell::AppHandle> app);

// Exit requests pass only once the exit is approved; any other starts the
// shutdown. The exit event waits until every preview is stopped.
void on_run_event(shell::AppHandle& app, shell::RunEvent& event);

// A second start: the main window is unminimised, shown and focused.
void focus_main_window(shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace lumenkiln::app
