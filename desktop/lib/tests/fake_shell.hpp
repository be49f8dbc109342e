#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_runtime.hpp"
#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"
#include "shell/managed_state.hpp"
#include "shell/window.hpp"

namespace lumenkiln::desktop::testing {

// A window whose label, URL and native handle are set by the test. It notes
// each request to unminimize, show or focus it, and answers each with what
// the test set (true unless set otherwise).
class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::string label, std::optional<std::string> url, bool native_handle = true)
      : label_(std::move(label)), url_(std::move(url)), native_handle_(native_handle) {}

  void set_url(std::optional<std::string> url);
  // False: every request fails, as on a window that cannot be raised.
  void set_raise_result(bool ok);
  // The requests so far, in order: "unminimize", "show", "set_focus".
  std::vector<std::string> raise_requests() const;

  std::string label() const override { return label_; }
  std::optional<std::string> current_url() const override;
  bool has_native_handle() const override { return native_handle_; }
  bool unminimize() override { return note("unminimize"); }
  bool show() override { return note("show"); }
  bool set_focus() override { return note("set_focus"); }

 private:
  bool note(const char* request);

  const std::string label_;
  mutable std::mutex mutex_;
  std::optional<std::string> url_;
  const bool native_handle_;
  bool raise_ok_ = true;
  std::vector<std::string> raise_requests_;
};

// What the fake folder dialog does with the next dialog it is asked for.
enum class DialogScript {
  Choose,     // calls back with the scripted path, on a thread of its own
  Cancel,     // calls back with nothing, on a thread of its own
  Hold,       // keeps the dialog open until finish_held_dialog or drop_held_dialog
  DropUnrun,  // destroys the callback without calling it, as when the main loop is gone
};

// The application handle of the tests: its managed state holds what the test
// registers; its folder dialog, opener and clipboard do what the test
// scripted; it keeps the windows that are created or added (each created one
// a FakeWindow on the page URL) and records exit requests.
class FakeAppHandle : public shell::AppHandle {
 public:
  // On the test's runtime, with `state` managed.
  template <class State>
  FakeAppHandle(runtime::AsyncRuntime& runtime, std::shared_ptr<State> state) : runtime_(runtime) {
    managed_.manage(std::move(state));
  }
  // On a runtime of its own (two threads, two blocking threads), shut down
  // with the handle; nothing managed yet.
  FakeAppHandle();
  ~FakeAppHandle() override;

  // Registers one more managed value; only before any command runs.
  template <class State>
  void manage(std::shared_ptr<State> state) {
    managed_.manage(std::move(state));
  }

  const shell::ManagedState& managed_state() const override { return managed_; }
  std::string package_version() const override { return "0.1.2"; }
  // No executable is recorded.
  std::filesystem::path executable_path() const override { return {}; }
  runtime::AsyncRuntime& runtime() override { return runtime_; }
  std::shared_ptr<shell::Window> get_window(std::string_view label) const override;
  runtime::Expected<std::shared_ptr<shell::Window>, std::string> create_window(shell::WindowConfig config) override;
  void exit_app(int code) override;
  void request_restart() override;

  void add_window(std::shared_ptr<shell::Window> window);
  // The configurations of the windows created so far, in order.
  std::vector<shell::WindowConfig> configs() const;
  // The exit codes requested so far, in order.
  std::vector<int> exits() const;

  void show_folder_dialog(shell::FolderDialogSettings settings, shell::FolderDialogCallback callback) override;
  bool open_url(const std::string& url) override;
  runtime::Awaitable<bool> clipboard_write_text(std::string text) override;

  void script_dialog(DialogScript script, std::optional<std::string> path = std::nullopt);
  // Closes the held dialog from a thread of its own, with `path` or cancelled.
  void finish_held_dialog(std::optional<std::string> path);
  // Destroys the held dialog's callback without calling it.
  void drop_held_dialog();
  bool has_held_dialog() const;
  // Waits for every dialog thread to end.
  void join_dialog_threads();
  int dialogs_shown() const;
  shell::FolderDialogSettings last_dialog_settings() const;

  void set_open_url_result(bool ok);
  // The opener throws instead of answering, as an unforeseen failure would.
  void set_open_url_throws(bool throws);
  void set_clipboard_result(bool ok);
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> clipboard_texts() const;
  // How often request_restart was called; it returns, as when the restart
  // was prevented. The hook, when set, runs inside each call.
  int restart_requests() const;
  void set_restart_hook(std::function<void()> hook);

 private:
  // Set when the handle has a runtime of its own; declared before runtime_,
  // which refers to it then.
  std::unique_ptr<runtime::AsyncRuntime> own_runtime_;
  runtime::AsyncRuntime& runtime_;
  shell::ManagedState managed_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<shell::Window>> windows_;
  std::vector<shell::WindowConfig> configs_;
  std::vector<int> exits_;
  DialogScript script_ = DialogScript::Cancel;
  std::optional<std::string> script_path_;
  shell::FolderDialogCallback held_;
  std::vector<std::thread> dialog_threads_;
  int dialogs_shown_ = 0;
  shell::FolderDialogSettings last_settings_;
  bool open_url_ok_ = true;
  bool open_url_throws_ = false;
  bool clipboard_ok_ = true;
  std::vector<std::string> opened_;
  std::vector<std::string> copied_;
  int restart_requests_ = 0;
  std::function<void()> restart_hook_;
};

// Collects the answers of one invocation; it outlives the invocation, so the
// test can check that the command dropped the call after answering it once.
class AnswerBox {
 public:
  void record(bool reply, const boost::json::value& value);
  void mark_released();

  // Waits until the invocation has been answered and dropped.
  bool wait_released(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the first answer.
  bool wait_answered(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Every answer so far, each "reply <json>" or "reject <json>".
  std::vector<std::string> answers() const;
  bool released() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> answers_;
  bool released_ = false;
};

class FakeInvocation : public shell::Invocation {
 public:
  FakeInvocation(std::string name, boost::json::object args, std::shared_ptr<shell::Window> window,
                 std::shared_ptr<shell::AppHandle> app, std::shared_ptr<AnswerBox> box)
      : name_(std::move(name)), args_(std::move(args)), window_(std::move(window)), app_(std::move(app)),
        box_(std::move(box)) {}
  ~FakeInvocation() override { box_->mark_released(); }

  const std::string& name() const override { return name_; }
  const boost::json::object& args() const override { return args_; }
  std::shared_ptr<shell::Window> window() const override { return window_; }
  std::shared_ptr<shell::AppHandle> app() const override { return app_; }
  void reply(boost::json::value value) override { box_->record(true, value); }
  void reject(boost::json::value value) override { box_->record(false, value); }

 private:
  std::string name_;
  boost::json::object args_;
  std::shared_ptr<shell::Window> window_;
  std::shared_ptr<shell::AppHandle> app_;
  std::shared_ptr<AnswerBox> box_;
};

}  // namespace lumenkiln::desktop::testing
