#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/expected.hpp"
#include "shell/window.hpp"

namespace lumenkiln::shell::gtk {

// Helpers for drivers of the real window (the end-to-end tests). Main
// thread only.

using ScriptResult = runtime::Expected<std::string, std::string>;

// Runs `body` as the body of an async function in the page of `window`;
// `done` receives, on the main thread, the JSON text of the value it
// returned, or the error message of the exception it threw.
void run_page_script(const std::shared_ptr<Window>& window, std::string body,
                     std::function<void(ScriptResult)> done);

// Asks the window to close, as the window manager's close button does.
void request_window_close(const std::shared_ptr<Window>& window);

}  // namespace lumenkiln::shell::gtk
