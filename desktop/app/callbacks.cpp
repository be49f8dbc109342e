/*
 * Sets up the main window and turns close and exit requests into one orderly shutdown. An
 * unapproved request is prevented and handed to request_shutdown, whose lifecycle step lets a
 * single caller spawn shutdown_task. That task stops the previews, approves the exit and calls
 * exit_app, whose own exit request on_run_event then lets through. The lifecycle and the preview
 * manager, both in DesktopState, are what the callbacks share.
 */
#include "desktop/app/callbacks.hpp"

#include <exception>

#include "desktop/lib/caller_guard.hpp"
#include "desktop/lib/desktop_state.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::app {

using desktop::AppLifecycle;
using desktop::DesktopState;

std::optional<std::string> setup_main_window(shell::AppHandle& app) {
  auto& state = app.get_state<DesktopState>();
  state.update_manager.set_current_version(app.package_version());

  shell::WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.title = "Lumenkiln";
  config.width = 1180;
  config.height = 780;
  config.min_width = 760;
  config.min_height = 560;
  config.centered = true;
  config.on_navigation = main_navigation_guard;
  config.on_new_window = deny_new_windows;
  auto window = app.create_window(std::move(config));
  // A returned string means failure here; nullopt is success.
  if (!window) return window.error();
  return std::nullopt;
}

bool main_navigation_guard(const std::string& url) { return desktop::is_trusted_app_url("main", url); }

shell::WindowConfig::NewWindowAnswer deny_new_windows(const std::string&) {
  return shell::WindowConfig::NewWindowAnswer::Deny;
}

void on_main_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEvent::Kind::CloseRequested || window.label() != "main") return;
  // The window never closes on request; it goes when the process ends.
  event.prevent_close();
  request_shutdown(app);
}

void request_shutdown(shell::AppHandle& app) {
  auto& state = app.get_state<DesktopState>();
  // Fails once a shutdown has begun, so two quick close requests spawn one task. It also fails
  // while an update installs, and the request is then dropped.
  if (!state.lifecycle.try_begin_exit()) return;
  // The task is detached, so it takes shared ownership of the handle to keep it alive across its
  // suspension.
  runtime::detach_task(runtime::spawn_task(app.runtime().executor(), shutdown_task(app.shared_from_this())));
}

runtime::Awaitable<void> shutdown_task(std::shared_ptr<shell::AppHandle> app) {
  auto& state = app->get_state<DesktopState>();
  try {
    co_await state.preview_manager.stop_all();
  } catch (const std::exception&) {
    // A failed stop does not stop the shutdown; each preview's stop is
    // bounded by the preview core.
  }
  // Must come before exit_app: without the approval on_run_event would prevent this exit too, and
  // its request_shutdown would do nothing because the exit has already begun.
  state.lifecycle.approve_exit();
  app->exit_app(0);
}

void on_run_event(shell::AppHandle& app, shell::RunEvent& event) {
  switch (event.kind()) {
    case shell::RunEvent::Kind::Exit: {
      auto& state = app.get_state<DesktopState>();
      // Blocks instead of spawning a task, since the process may end once this callback returns.
      runtime::wait_on_future(app.runtime().executor(), state.preview_manager.stop_all());
      break;
    }
    case shell::RunEvent::Kind::ExitRequested: {
      auto& state = app.get_state<DesktopState>();
      if (state.lifecycle.load() == AppLifecycle::State::ExitApproved) return;
      event.prevent_exit();
      request_shutdown(app);
      break;
    }
    default:
      break;
  }
}

void focus_main_window(shell::AppHandle& app, std::vector<std::string>, std::string) {
  auto window = app.get_window("main");
  if (!window) return;
  // Each request's failure is ignored and does not stop the next.
  window->unminimize();
  window->show();
  window->set_focus();
}

}  // namespace lumenkiln::app
