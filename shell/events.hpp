#pragma once

#include <functional>
#include <string>

namespace lumenkiln::shell {

class AppHandle;
class Window;

// An event of one window. Only a close request can be prevented.
class WindowEvent {
 public:
  enum class Kind { CloseRequested, Destroyed, Focused, Other };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

// An event of the shell's event loop. An exit request can be prevented; the
// exit event is the loop ending, after which the process ends.
class RunEvent {
 public:
  enum class Kind { Ready, ExitRequested, Exit, Other };
  RunEvent(Kind kind, int exit_code) : kind_(kind), exit_code_(exit_code) {}
  Kind kind() const { return kind_; }
  int exit_code() const { return exit_code_; }
  void prevent_exit() { exit_prevented_ = true; }
  bool exit_prevented() const { return exit_prevented_; }

 private:
  Kind kind_;
  int exit_code_;
  bool exit_prevented_ = false;
};

using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;
using RunEventHandler = std::function<void(AppHandle& app, RunEvent& event)>;

}  // namespace lumenkiln::shell
