#include "desktop/app/run.hpp"

#include "desktop/app/app_context.hpp"
#include "desktop/app/callbacks.hpp"
#include "desktop/app/context_thread.hpp"
#include "desktop/app/package_updater.hpp"
#include "desktop/lib/command_dispatch.hpp"
#include "desktop/lib/desktop_state.hpp"
#include "page-files/embedded_page_files.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/restart.hpp"
#include "shell/startup_executable.hpp"

namespace lumenkiln::app {

runtime::Expected<std::unique_ptr<shell::App>, std::string> build_desktop_app(shell::AppContext context,
                                                                              updater::UpdaterBuilder updater,
                                                                              std::filesystem::path executable) {
  shell::Builder builder = shell::gtk::default_builder();
  builder.executable(std::move(executable));
  builder.plugin(shell::gtk::single_instance_plugin(focus_main_window))
      .plugin(shell::gtk::dialog_plugin())
      .plugin(shell::gtk::opener_plugin())
      .plugin(shell::gtk::clipboard_plugin());

  builder.manage(std::make_shared<desktop::DesktopState>(*builder.runtime(), std::move(updater)));
  builder.invoke_handler(desktop::command_dispatch);
  builder.setup(setup_main_window);
  // The window-event handler needs the application, which exists only once
  // built; window events come only after that.
  auto handle = std::make_shared<std::weak_ptr<shell::AppHandle>>();
  builder.on_window_event([handle](shell::Window& window, shell::WindowEvent& event) {
    if (auto app = handle->lock()) on_main_window_event(*app, window, event);
  });

  auto app = std::move(builder).build(std::move(context));
  if (app) *handle = app.value()->handle();
  return app;
}

std::optional<std::string> run() {
  // After an update's restart this process still has the old image's
  // children; nothing else has started one yet.
  shell::gtk::reap_inherited_children();
  // Read once: the restart runs and an install replaces the file at this
  // path, whatever /proc/self/exe names later.
  const std::filesystem::path executable = shell::startup_executable();
  shell::AppContext context = run_context_thread([] { return build_app_context(page::embedded_page_files()); });
  // The reason is not reported; the fixed text says it all.
  auto updater = package_updater(context, executable);
  if (!updater) return std::string(startup_failure_text);
  auto app = build_desktop_app(std::move(context), std::move(*updater), executable);
  if (!app) return std::string(startup_failure_text);
  app.value()->run(on_run_event);
  return std::nullopt;
}

}  // namespace lumenkiln::app
