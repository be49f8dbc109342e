/*
 * Stands in for the shell's window and application handle, so that callbacks can run without a
 * real desktop. Windows made through the handle and windows a test adds land in one list, which
 * lookups by label search. One mutex guards that list, the recorded configurations and the exit
 * codes, so a test can read them while runtime threads write. The managed state and the runtime
 * stay outside that mutex.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/async_runtime.hpp"
#include "shell/app_handle.hpp"
#include "shell/managed_state.hpp"

namespace lumenkiln::app::testing {

// A window that records what it is asked to do.
class RecordingWindow : public shell::Window {
 public:
  // The log is borrowed and must outlive the window. With null, requests still fail but leave no
  // record.
  explicit RecordingWindow(std::string label, std::vector<std::string>* log = nullptr)
      : label_(std::move(label)), log_(log) {}

  std::string label() const override { return label_; }
  std::optional<std::string> current_url() const override { return "lumenkiln://localhost/index.html"; }
  bool has_native_handle() const override { return true; }
  // Each request fails, as on a window that cannot be raised; the caller
  // must go on with the next.
  bool unminimize() override { return note("unminimize"); }
  bool show() override { return note("show"); }
  bool set_focus() override { return note("set_focus"); }

 private:
  bool note(const char* what) {
    // Recorded before the failure is returned, so the log gives the order of attempts. The append
    // takes no lock.
    if (log_ != nullptr) log_->push_back(what);
    return false;
  }
  std::string label_;
  std::vector<std::string>* log_;
};

// The application handle of the callback tests: it keeps the windows the
// setup hook creates and records exit requests.
class FakeApp : public shell::AppHandle {
 public:
  FakeApp() : runtime_(runtime::AsyncRuntime::Options{2, 2}) {}
  // Shuts down while the lists and the mutex still exist. Members are destroyed in reverse order,
  // so runtime_, declared first, goes last.
  ~FakeApp() override { runtime_.shutdown(); }

  template <class T>
  void manage(std::shared_ptr<T> value) {
    state_.manage(std::move(value));
  }

  const shell::ManagedState& managed_state() const override { return state_; }
  std::string package_version() const override { return "0.1.2"; }
  std::filesystem::path executable_path() const override { return {}; }
  runtime::AsyncRuntime& runtime() override { return runtime_; }

  std::shared_ptr<shell::Window> get_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    // With duplicate labels the window added first wins. label() runs under the lock, so it must
    // not call back into this object.
    for (const auto& w : windows_) {
      if (w->label() == label) return w;
    }
    return nullptr;
  }
  runtime::Expected<std::shared_ptr<shell::Window>, std::string> create_window(shell::WindowConfig config) override {
    std::lock_guard lock(mutex_);
    // Keeps the whole configuration for configs(), since the window itself takes only the label. A
    // label already in use is not refused.
    configs_.push_back(config);
    windows_.push_back(std::make_shared<RecordingWindow>(config.label));
    return std::shared_ptr<shell::Window>(windows_.back());
  }
  void add_window(std::shared_ptr<shell::Window> window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(window));
  }

  void exit_app(int code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back(code);
  }
  void request_restart() override {}
  void show_folder_dialog(shell::FolderDialogSettings, shell::FolderDialogCallback) override {}
  bool open_url(const std::string&) override { return false; }
  runtime::Awaitable<bool> clipboard_write_text(std::string) override { co_return false; }

  std::vector<int> exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  std::vector<shell::WindowConfig> configs() const {
    std::lock_guard lock(mutex_);
    return configs_;
  }

 private:
  runtime::AsyncRuntime runtime_;
  shell::ManagedState state_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<shell::Window>> windows_;
  std::vector<shell::WindowConfig> configs_;
  std::vector<int> exits_;
};

}  // namespace lumenkiln::app::testing
