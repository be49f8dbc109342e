#pragma once

#include <boost/json/value.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"
#include "support/window_driver.hpp"

namespace lumenkiln::app::page_testing {

// One row of the preview table as the user reads it.
struct PreviewRowText {
  std::string name;
  std::string path;
  std::string scope;
  std::string url;
};

// The program's page in the main window, driven as a user drives it. Every
// wait is bounded; a control that is missing, ambiguous or disabled, and a
// wait that runs out, throw with what was looked for.
class PageSession {
 public:
  // Waits for the main window, its rendered page and the first applied
  // preview list (the add button is enabled then).
  explicit PageSession(shell::gtk::testing::WindowDriver& driver);

  shell::gtk::testing::WindowDriver& driver() { return driver_; }
  const std::shared_ptr<shell::Window>& window() const { return window_; }

  // Runs `body` as an async function in the page, with the helpers of
  // page_helpers_js in scope, and returns its result.
  boost::json::value run(const std::string& body);

  // Presses the enabled button of that accessible name within reach.
  void press(std::string_view name);
  // The same, inside the element matching `selector` within reach, where
  // the name alone is not unique (a dialog's two "关闭").
  void press_in(std::string_view selector, std::string_view name);
  // Types `text` into the input of that label, replacing its value.
  void type_into(std::string_view label, std::string_view text);
  // Chooses the radio option of that label.
  void choose(std::string_view label);

  // The text of the first element matching `selector` in the page, within
  // reach or not (blanks squeezed), or nothing when there is none.
  std::optional<std::string> text_of(std::string_view selector);
  // The same once it has a text.
  std::string wait_for_text(std::string_view selector);
  // The title of the topmost open dialog, or nothing.
  std::optional<std::string> dialog_title();
  // Waits until the topmost open dialog has this title (nothing: until no
  // dialog is open).
  void wait_for_dialog(const std::optional<std::string>& title);

  // Saves a screenshot of the window to the artefact file `name` once the
  // engine has painted what the page shows now and the window has had a
  // moment to show it; returns its path.
  std::filesystem::path save_screenshot(std::string_view name);

  std::vector<PreviewRowText> rows();
  // Waits until the table has `count` rows and returns them.
  std::vector<PreviewRowText> wait_for_rows(std::size_t count);

  // The add dialog as a user fills it in: "添加预览", the path typed, the
  // scope option chosen, "启动预览". Returns once the dialog has closed;
  // a refused start throws with the dialog's message.
  void add_preview(const std::filesystem::path& folder, std::string_view scope_label);
  // "停止 {name}" on the row; returns once the row has gone.
  void stop_preview(std::string_view name);

 private:
  shell::gtk::testing::WindowDriver& driver_;
  std::shared_ptr<shell::Window> window_;
};

// `text` as a JavaScript string literal.
std::string js_string(std::string_view text);

}  // namespace lumenkiln::app::page_testing
