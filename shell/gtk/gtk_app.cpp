// The GTK application: the build step of the default builder, the event
// loop and the plugins.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "shell/gtk/app_core.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/main_thread_control.hpp"
#include "shell/gtk/restart.hpp"
#include "shell/single_instance.hpp"

namespace lumenkiln::shell::gtk {
namespace {

class GtkApp final : public App {
 public:
  explicit GtkApp(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  ~GtkApp() override {
    core_->teardown();
    // Tasks of the runtime may hold the handle; stop them before the state
    // they use goes away.
    core_->runtime().shutdown();
  }

  std::shared_ptr<AppHandle> handle() const override { return core_; }

  void run(RunEventHandler on_run_event) override {
    const int code = core_->run_loop(std::move(on_run_event));
    if (core_->restart_requested()) restart_process(core_->executable_path().string(), code);
    // Worker threads still run: end the process without static destructors.
    std::fflush(nullptr);
    _exit(code);
  }

  int run_and_return(RunEventHandler on_run_event) override { return core_->run_loop(std::move(on_run_event)); }

 private:
  std::shared_ptr<AppCore> core_;
};

runtime::Expected<std::unique_ptr<App>, std::string> build_gtk_app(BuilderParts parts, AppContext context) {
  if (!context.page_files) return runtime::Unexpected(std::string("the package has no page files"));
  std::filesystem::path executable = std::move(parts.executable);
  open_main_dispatch();

  auto shared_context = std::make_shared<const AppContext>(std::move(context));
  std::vector<Plugin> plugins = std::move(parts.plugins);
  const std::shared_ptr<ManagedState> state = parts.state;
  auto core = std::make_shared<AppCore>(std::move(parts), shared_context, std::move(executable));
  auto app = std::make_unique<GtkApp>(core);
  // The plugins come before the display: a second start hands over to the
  // running instance even where it has no display of its own (a terminal
  // over ssh, a job without DISPLAY).
  for (auto& plugin : plugins) {
    if (!plugin.init) continue;
    PluginContext pc{*core, *shared_context, *state};
    std::optional<std::string> error;
    try {
      error = plugin.init(pc);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error) {
      app.reset();
      close_main_dispatch();
      return runtime::Unexpected(plugin.name + ": " + *error);
    }
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    app.reset();
    close_main_dispatch();
    return runtime::Unexpected(std::string("cannot open a display"));
  }
  core->init_web_context();
  if (const auto& icon = shared_context->default_window_icon) {
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                  icon->width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  return std::unique_ptr<App>(std::move(app));
}

AppCore& core_of(PluginContext& pc) {
  auto* core = dynamic_cast<AppCore*>(&pc.app);
  if (core == nullptr) throw std::logic_error("a GTK plugin needs the GTK application");
  return *core;
}

}  // namespace

Builder default_builder() { return Builder(build_gtk_app); }

Plugin single_instance_plugin(SingleInstanceCallback callback) {
  return Plugin{"single-instance", [callback = std::move(callback)](PluginContext& pc) -> std::optional<std::string> {
                  auto& core = core_of(pc);
                  auto paths = single_instance_paths(pc.context.config.identifier);
                  if (!paths) return paths.error();
                  // Another instance runs: hand it this start and end here,
                  // before any window exists. One that is ending lets the lock
                  // go, and this start becomes the running instance.
                  auto claim = claim_or_hand_over(*paths, encode_activation(current_activation()),
                                                  std::chrono::seconds(5));
                  if (!claim) return claim.error();
                  if (!claim->primary) {
                    std::fflush(nullptr);
                    _exit(0);
                  }
                  core.watch_second_starts(std::move(*claim->primary), callback);
                  return std::nullopt;
                }};
}

Plugin dialog_plugin() {
  return Plugin{"dialog", [](PluginContext& pc) -> std::optional<std::string> {
                  core_of(pc).enable_folder_dialog();
                  return std::nullopt;
                }};
}

Plugin opener_plugin() {
  return Plugin{"opener", [](PluginContext& pc) -> std::optional<std::string> {
                  core_of(pc).enable_opener();
                  return std::nullopt;
                }};
}

Plugin clipboard_plugin() {
  return Plugin{"clipboard", [](PluginContext& pc) -> std::optional<std::string> {
                  core_of(pc).enable_clipboard();
                  return std::nullopt;
                }};
}

}  // namespace lumenkiln::shell::gtk
