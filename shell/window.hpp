#pragma once

#include <optional>
#include <string>

namespace lumenkiln::shell {

// One webview window of the shell. label() and current_url() may be called
// from any thread (the shell keeps thread-safe copies); the other operations
// post to the main thread and report only whether they could be requested.
class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;
  // The URL the window's page shows now; empty when it cannot be read.
  virtual std::optional<std::string> current_url() const = 0;
  // Whether the native window and display handles can be obtained, so the
  // window can parent a native dialog.
  virtual bool has_native_handle() const = 0;

  virtual bool unminimize() = 0;
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
};

}  // namespace lumenkiln::shell
