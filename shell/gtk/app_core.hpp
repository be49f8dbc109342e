#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/single_instance.hpp"

namespace lumenkiln::shell::gtk {

class ShellWindow;

// The GTK application behind the AppHandle. Members marked "main thread"
// are touched only there; the rest is safe from any thread.
class AppCore final : public AppHandle {
 public:
  // `executable` is the program's executable path as recorded at start-up.
  AppCore(BuilderParts parts, std::shared_ptr<const AppContext> context, std::filesystem::path executable);
  ~AppCore() override;

  // AppHandle
  const ManagedState& managed_state() const override { return *state_; }
  std::string package_version() const override { return context_->package.version.text(); }
  std::filesystem::path executable_path() const override { return executable_; }
  runtime::AsyncRuntime& runtime() override { return *runtime_; }
  std::shared_ptr<Window> get_window(std::string_view label) const override;
  runtime::Expected<std::shared_ptr<Window>, std::string> create_window(WindowConfig config) override;
  void exit_app(int code) override;
  void request_restart() override;
  void show_folder_dialog(FolderDialogSettings settings, FolderDialogCallback callback) override;
  bool open_url(const std::string& url) override;
  runtime::Awaitable<bool> clipboard_write_text(std::string text) override;

  const AppContext& context() const { return *context_; }

  // Set up by the build, on the main thread.
  void init_web_context();
  void enable_folder_dialog() { dialog_enabled_ = true; }
  void enable_opener() { opener_enabled_ = true; }
  void enable_clipboard() { clipboard_enabled_ = true; }
  void watch_second_starts(InstanceLock lock, SingleInstanceCallback callback);

  // The event loop (main thread).
  int run_loop(RunEventHandler on_run_event);
  bool restart_requested() const { return restart_; }
  // Releases every GTK and WebKit object; the handle stays valid but inert.
  void teardown();

  // From the windows (main thread).
  void on_page_call(const std::shared_ptr<ShellWindow>& window, JSCValue* message, WebKitScriptMessageReply* reply);
  void on_window_event(ShellWindow& window, WindowEvent& event);
  void on_window_destroyed(const std::string& label);

  // A message on the single-instance socket (main thread).
  void on_second_start_message(const std::string& message);
  void forget_second_start(int fd);

  // Answers the page call `id` with an envelope's JSON text (main thread).
  void complete_call(std::uint64_t id, const std::string& envelope);

 private:
  void start_loop();
  // Closes the single-instance socket and lets the lock go (main thread).
  void stop_watching_second_starts();
  // Hands the text this program put on the clipboard to a clipboard manager
  // that keeps it after the exit, where one runs (main thread).
  void store_clipboard_for_exit();
  void watch_exit_signals();
  void stop_watching_exit_signals();
  static gboolean exit_signal_cb(gpointer self);
  void request_exit(int code, bool restart);
  void open_folder_dialog(FolderDialogSettings settings, FolderDialogCallback callback);

  static void page_request_cb(WebKitURISchemeRequest* request, gpointer self);
  // Development builds: answers a page request from the development server.
  void serve_from_dev_server(WebKitURISchemeRequest* request);
  static gboolean accept_cb(gint fd, GIOCondition condition, gpointer self);

  const std::shared_ptr<ManagedState> state_;
  std::shared_ptr<runtime::AsyncRuntime> runtime_;
  const std::shared_ptr<const AppContext> context_;
  const std::filesystem::path executable_;
  const InvokeHandler invoke_handler_;
  const SetupHook setup_;
  const WindowEventHandler window_event_handler_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;  // guarded by windows_mutex_

  std::atomic<bool> dialog_enabled_{false};
  std::atomic<bool> opener_enabled_{false};
  std::atomic<bool> clipboard_enabled_{false};
  bool clipboard_written_ = false;  // main thread

  // Main thread.
  WebKitWebContext* web_context_ = nullptr;
  SoupSession* dev_session_ = nullptr;
  // A call waiting for its answer, with the script context its message came
  // in, in which the answer is made.
  struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  std::map<std::uint64_t, PendingReply> pending_replies_;
  std::uint64_t next_call_id_ = 1;
  RunEventHandler run_event_handler_;
  GMainLoop* loop_ = nullptr;
  bool leaving_loop_ = false;
  int exit_code_ = 0;
  bool restart_ = false;
  std::optional<InstanceLock> instance_lock_;
  SingleInstanceCallback second_start_callback_;
  guint accept_source_ = 0;
  std::set<int> second_start_connections_;  // accepted, message not yet read
  std::vector<guint> signal_sources_;
  bool exit_signalled_ = false;
};

}  // namespace lumenkiln::shell::gtk
