#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/async_runtime.hpp"
#include "runtime/expected.hpp"
#include "shell/app_context.hpp"
#include "shell/app_handle.hpp"
#include "shell/events.hpp"
#include "shell/invocation.hpp"
#include "shell/managed_state.hpp"
#include "shell/startup_executable.hpp"

namespace lumenkiln::shell {

// What a plugin sees while the application is built. A plugin may register
// state of its own; no command or callback has run yet.
struct PluginContext {
  AppHandle& app;
  const AppContext& context;
  ManagedState& state;
};

// A facility of the shell. Plugins are set up in the order in which they
// were registered, when the application is built and before any window
// exists; `init` returns an error text to make the build fail.
struct Plugin {
  std::string name;
  std::function<std::optional<std::string>(PluginContext&)> init;
};

// Runs once on the main thread when the event loop has started. An error
// text is fatal: the shell reports it and ends the process.
using SetupHook = std::function<std::optional<std::string>(AppHandle& app)>;

// The running application, returned by Builder::build.
class App {
 public:
  virtual ~App() = default;

  virtual std::shared_ptr<AppHandle> handle() const = 0;

  // Runs the event loop on the calling thread, which must be the thread that
  // built the application, with `on_run_event` as its callback. The process
  // ends inside: once the exit event has been handled it exits with the code
  // of the exit that was let through, or starts the program again after a
  // restart request.
  virtual void run(RunEventHandler on_run_event) = 0;

  // The same loop for a driver that wants control back: returns the exit
  // code after the exit event instead of ending the process.
  virtual int run_and_return(RunEventHandler on_run_event) = 0;
};

// Everything registered with a Builder, handed to the backend that builds.
struct BuilderParts {
  std::vector<Plugin> plugins;
  std::shared_ptr<ManagedState> state;
  InvokeHandler invoke_handler;
  SetupHook setup;
  WindowEventHandler window_event_handler;
  std::shared_ptr<runtime::AsyncRuntime> runtime;
  // The executable as recorded at start-up: the file a restart runs.
  std::filesystem::path executable;
};

// Assembles the shell: plugins in order, managed state, the command handler,
// the setup hook and the window-event handler; then builds the application
// with the package. A backend (shell/gtk) supplies the build step.
class Builder {
 public:
  using Backend = std::function<runtime::Expected<std::unique_ptr<App>, std::string>(BuilderParts, AppContext)>;

  explicit Builder(Backend backend) : backend_(std::move(backend)) { parts_.state = std::make_shared<ManagedState>(); }

  Builder& plugin(Plugin plugin) {
    parts_.plugins.push_back(std::move(plugin));
    return *this;
  }

  // Registers the one value of type T; every later get_state<T> finds it.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    parts_.state->manage<T>(std::move(value));
    return *this;
  }

  Builder& invoke_handler(InvokeHandler handler) {
    parts_.invoke_handler = std::move(handler);
    return *this;
  }

  Builder& setup(SetupHook hook) {
    parts_.setup = std::move(hook);
    return *this;
  }

  Builder& on_window_event(WindowEventHandler handler) {
    parts_.window_event_handler = std::move(handler);
    return *this;
  }

  // The async runtime that AppHandle::runtime() returns; created on first
  // use, so that state built before the application can run on it.
  std::shared_ptr<runtime::AsyncRuntime> runtime() {
    if (!parts_.runtime) parts_.runtime = std::make_shared<runtime::AsyncRuntime>();
    return parts_.runtime;
  }

  Builder& use_runtime(std::shared_ptr<runtime::AsyncRuntime> rt) {
    parts_.runtime = std::move(rt);
    return *this;
  }

  // The executable path recorded at start-up (startup_executable), which a
  // restart runs; the program hands in the record that its updater's install
  // target also has. Without one the build reads it.
  Builder& executable(std::filesystem::path path) {
    executable_ = std::move(path);
    return *this;
  }

  // Builds the application. The error is the backend's reason, e.g. that no
  // display could be opened.
  runtime::Expected<std::unique_ptr<App>, std::string> build(AppContext context) && {
    runtime();
    parts_.executable = executable_ ? std::move(*executable_) : startup_executable();
    return backend_(std::move(parts_), std::move(context));
  }

 private:
  Backend backend_;
  BuilderParts parts_;
  std::optional<std::filesystem::path> executable_;
};

}  // namespace lumenkiln::shell
