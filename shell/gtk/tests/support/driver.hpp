#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/expected.hpp"
#include "shell/window.hpp"

namespace lumenkiln::shell::gtk::testing {

// Helpers for drivers of the real window (the end-to-end tests). Main
// thread only.

using ScriptResult = runtime::Expected<std::string, std::string>;

// Runs `body` as the body of an async function in the page of `window`;
// `done` receives, on the main thread, the JSON text of the value it
// returned, or the error message of the exception it threw.
void run_page_script(const std::shared_ptr<Window>& window, std::string body,
                     std::function<void(ScriptResult)> done);

// Sets the zoom level of the window's page (1.0: none). The page then lays
// out in a viewport that many times narrower, as under display scaling.
void set_page_zoom(const std::shared_ptr<Window>& window, double level);

// Asks the window to close, as the window manager's close button does.
void request_window_close(const std::shared_ptr<Window>& window);

// The visible toplevel windows of this process (dialogs included).
int visible_window_count();

// The text on the clipboard, or nothing.
std::optional<std::string> clipboard_text();

// The open folder dialog, by its title; nothing when none is open.
std::optional<std::string> folder_dialog_title();
// Makes the open folder dialog show `folder`; true once it does (the change
// may take a few turns of the loop).
bool show_in_folder_dialog(const std::string& folder);
// Answers the open folder dialog: accepts what it shows, or cancels.
bool answer_folder_dialog(bool accept);

}  // namespace lumenkiln::shell::gtk::testing
