#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/async_runtime.hpp"
#include "runtime/expected.hpp"
#include "shell/facilities.hpp"
#include "shell/managed_state.hpp"
#include "shell/window.hpp"

namespace lumenkiln::shell {

// What a window is built with. The page is a path of the embedded page
// files, loaded from the shell's own page origin.
struct WindowConfig {
  enum class NewWindowAnswer { Allow, Deny };

  std::string label;
  std::string page;
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool centered = false;
  // Called before every navigation of the page; false cancels it.
  std::function<bool(const std::string& url)> on_navigation;
  // Called when the page asks for a new window.
  std::function<NewWindowAnswer(const std::string& url)> on_new_window;
};

// The handle of the running application, handed to every command and
// callback. Unless said otherwise its operations may be called from any
// thread.
class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  virtual ~AppHandle() = default;

  // The one value of type T registered before the shell was built.
  template <class T>
  T& get_state() const {
    return managed_state().get<T>();
  }
  virtual const ManagedState& managed_state() const = 0;

  virtual std::string package_version() const = 0;
  // The executable file the program was started from, as recorded at
  // start-up (links resolved): a restart runs the file at this path. Empty
  // when it could not be read.
  virtual std::filesystem::path executable_path() const = 0;
  virtual runtime::AsyncRuntime& runtime() = 0;

  virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
  // Main thread only.
  virtual runtime::Expected<std::shared_ptr<Window>, std::string> create_window(WindowConfig config) = 0;

  // Ends the process with `code`, through the exit-request and exit run
  // events (an exit request can be prevented).
  virtual void exit_app(int code) = 0;
  // The same road, then the program starts itself again. Both requests are
  // decided on the main thread; the call itself returns at once, and when the
  // exit request is prevented nothing else happens.
  virtual void request_restart() = 0;

  // Facilities of the shell's plugins.
  virtual void show_folder_dialog(FolderDialogSettings settings, FolderDialogCallback callback) = 0;
  virtual bool open_url(const std::string& url) = 0;
  // Replaces the clipboard's text; true once it holds `text`. The clipboard
  // lives on the main thread, and the task waits for it without holding a
  // worker thread.
  virtual runtime::Awaitable<bool> clipboard_write_text(std::string text) = 0;
};

}  // namespace lumenkiln::shell
