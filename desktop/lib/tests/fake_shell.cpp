/*
 * Backs the shell's windows, application handle and call answers with in-memory state, so that a
 * test can script an outcome, run a command and then read what the command asked for. Each class
 * guards its recorded state with its own non-recursive mutex, because commands and dialog
 * callbacks can run on other threads than the test. Code that may call back into the handle, such
 * as a dropped dialog callback or the restart hook, therefore runs with the mutex released.
 */
#include "desktop/lib/tests/fake_shell.hpp"

#include <boost/json/serialize.hpp>

#include <stdexcept>
#include <utility>

#include "shell/page_origin.hpp"

namespace lumenkiln::desktop::testing {

void FakeWindow::set_url(std::optional<std::string> url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}

std::optional<std::string> FakeWindow::current_url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void FakeWindow::set_raise_result(bool ok) {
  std::lock_guard lock(mutex_);
  raise_ok_ = ok;
}

std::vector<std::string> FakeWindow::raise_requests() const {
  std::lock_guard lock(mutex_);
  return raise_requests_;
}

bool FakeWindow::note(const char* request) {
  std::lock_guard lock(mutex_);
  // The request is noted whatever the answer, so one that is set to fail still appears in
  // raise_requests().
  raise_requests_.push_back(request);
  return raise_ok_;
}

FakeAppHandle::FakeAppHandle()
    : own_runtime_(std::make_unique<runtime::AsyncRuntime>(runtime::AsyncRuntime::Options{2, 2})),
      runtime_(*own_runtime_) {}

FakeAppHandle::~FakeAppHandle() {
  // Joining comes first: destroying a std::thread that is still joinable ends the process, and a
  // callback may still need the runtime.
  join_dialog_threads();
  // Tasks on its own runtime may use the handle; they end before it goes.
  if (own_runtime_) own_runtime_->shutdown();
}

std::shared_ptr<shell::Window> FakeAppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

runtime::Expected<std::shared_ptr<shell::Window>, std::string> FakeAppHandle::create_window(
    shell::WindowConfig config) {
  std::lock_guard lock(mutex_);
  // The label and page are read before config is moved into configs_ on the next line.
  auto window = std::make_shared<FakeWindow>(config.label, shell::page_url(config.page));
  configs_.push_back(std::move(config));
  windows_.push_back(window);
  return std::shared_ptr<shell::Window>(std::move(window));
}

void FakeAppHandle::add_window(std::shared_ptr<shell::Window> window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window));
}

std::vector<shell::WindowConfig> FakeAppHandle::configs() const {
  std::lock_guard lock(mutex_);
  return configs_;
}

void FakeAppHandle::exit_app(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
}

std::vector<int> FakeAppHandle::exits() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

void FakeAppHandle::show_folder_dialog(shell::FolderDialogSettings settings, shell::FolderDialogCallback callback) {
  std::unique_lock lock(mutex_);
  ++dialogs_shown_;
  last_settings_ = std::move(settings);
  switch (script_) {
    case DialogScript::Choose:
    case DialogScript::Cancel: {
      // Only Choose passes script_path_ on; a path scripted along with Cancel is ignored.
      auto path = script_ == DialogScript::Choose ? script_path_ : std::nullopt;
      dialog_threads_.emplace_back([cb = std::move(callback), path]() mutable { cb(std::move(path)); });
      break;
    }
    case DialogScript::Hold:
      held_ = std::move(callback);
      break;
    case DialogScript::DropUnrun:
      // Destroying the callback runs the destructors of what it captured. Should one of them call
      // this handle, it would deadlock if the mutex were still held.
      lock.unlock();
      callback = nullptr;
      break;
  }
}

bool FakeAppHandle::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  // The URL is noted before the throw or the false answer, so opened_urls() lists failed attempts
  // too.
  opened_.push_back(url);
  if (open_url_throws_) throw std::runtime_error("opener failed unexpectedly");
  return open_url_ok_;
}

runtime::Awaitable<bool> FakeAppHandle::clipboard_write_text(std::string text) {
  // The body never suspends between the lock and co_return, so the mutex is released on the thread
  // that took it.
  std::lock_guard lock(mutex_);
  copied_.push_back(std::move(text));
  co_return clipboard_ok_;
}

void FakeAppHandle::script_dialog(DialogScript script, std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  script_ = script;
  script_path_ = std::move(path);
}

void FakeAppHandle::finish_held_dialog(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  // Needs a held dialog, since the new thread calls whatever held_ contained. The exchange empties
  // held_, so has_held_dialog() is false once this returns.
  dialog_threads_.emplace_back([cb = std::exchange(held_, nullptr), path = std::move(path)]() mutable {
    cb(std::move(path));
  });
}

void FakeAppHandle::drop_held_dialog() {
  // Declared before the lock, so the callback is destroyed after the unlock.
  shell::FolderDialogCallback dropped;
  std::lock_guard lock(mutex_);
  dropped = std::exchange(held_, nullptr);
}

bool FakeAppHandle::has_held_dialog() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(held_);
}

void FakeAppHandle::join_dialog_threads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Taking the threads out lets the joins run without the mutex, which a callback may need in
    // order to finish. A repeated call finds an empty list.
    threads.swap(dialog_threads_);
  }
  for (auto& t : threads) t.join();
}

int FakeAppHandle::dialogs_shown() const {
  std::lock_guard lock(mutex_);
  return dialogs_shown_;
}

shell::FolderDialogSettings FakeAppHandle::last_dialog_settings() const {
  std::lock_guard lock(mutex_);
  return last_settings_;
}

void FakeAppHandle::set_open_url_result(bool ok) {
  std::lock_guard lock(mutex_);
  open_url_ok_ = ok;
}

void FakeAppHandle::set_open_url_throws(bool throws) {
  std::lock_guard lock(mutex_);
  open_url_throws_ = throws;
}

void FakeAppHandle::set_clipboard_result(bool ok) {
  std::lock_guard lock(mutex_);
  clipboard_ok_ = ok;
}

std::vector<std::string> FakeAppHandle::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> FakeAppHandle::clipboard_texts() const {
  std::lock_guard lock(mutex_);
  return copied_;
}

void FakeAppHandle::request_restart() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++restart_requests_;
    // The hook is copied under the lock and run after it, so it may call restart_requests(), whose
    // count already includes this request.
    hook = restart_hook_;
  }
  if (hook) hook();
}

int FakeAppHandle::restart_requests() const {
  std::lock_guard lock(mutex_);
  return restart_requests_;
}

void FakeAppHandle::set_restart_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  restart_hook_ = std::move(hook);
}

void AnswerBox::record(bool reply, const boost::json::value& value) {
  std::lock_guard lock(mutex_);
  // Answers are appended, never replaced, so a second answer to the same call stays visible to the
  // test.
  answers_.push_back((reply ? "reply " : "reject ") + boost::json::serialize(value));
  changed_.notify_all();
}

void AnswerBox::mark_released() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool AnswerBox::wait_released(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Only the drop is waited for: a call dropped without an answer also gives true. False means
  // that the limit passed first.
  return changed_.wait_for(lock, limit, [&] { return released_; });
}

bool AnswerBox::wait_answered(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return !answers_.empty(); });
}

std::vector<std::string> AnswerBox::answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

bool AnswerBox::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

}  // namespace lumenkiln::desktop::testing
