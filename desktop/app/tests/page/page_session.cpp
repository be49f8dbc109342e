/*
 * Turns user-level actions on the page into small JavaScript bodies, has the window driver
 * evaluate them behind the shared page helpers, and converts the JSON that comes back into C++
 * values. Text from C++ enters a script as a quoted literal made by js_string, and run() is the
 * one way into the page. The larger actions, adding and stopping a preview, are chains of press,
 * type and wait steps in which each wait must finish before the next step touches the page.
 */
#include "page_session.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

#include <stdexcept>

#include "page_helpers_js.hpp"
#include "window_capture.hpp"

namespace lumenkiln::app::page_testing {

namespace json = boost::json;

// A serialized JSON string is also a valid JavaScript literal, with the quotes included: say "hi"
// becomes "say \"hi\"". Callers must not add quotes of their own.
std::string js_string(std::string_view text) { return json::serialize(json::value(json::string_view(text))); }

// window_ has to be set before the body runs, because run() evaluates in it. A button that is not
// in the toolbar yet counts as not ready, so the wait goes on instead of failing on undefined.
PageSession::PageSession(shell::gtk::testing::WindowDriver& driver)
    : driver_(driver), window_(driver.wait_for_page("main")) {
  run("await until('the add button to be enabled', () => {"
      "  const add = [...document.querySelectorAll('.toolbar-actions button')].find((b) => nameOf(b) === '添加预览');"
      "  return add !== undefined && !add.disabled;"
      "}, 20000); return true;");
}

// The helpers are put in front as source text, which brings their functions into the body's scope.
// The answer must be JSON text or the parse throws, so scripts run only for their effect end in
// `return true`.
json::value PageSession::run(const std::string& body) {
  return json::parse(driver_.eval(window_, std::string(page_helpers_js) + body));
}

void PageSession::press(std::string_view name) { run("press(" + js_string(name) + "); return true;"); }

void PageSession::press_in(std::string_view selector, std::string_view name) {
  run("press(" + js_string(name) + ", within(" + js_string(selector) + ")); return true;");
}

void PageSession::type_into(std::string_view label, std::string_view text) {
  run("typeInto(" + js_string(label) + ", " + js_string(text) + "); return true;");
}

void PageSession::choose(std::string_view label) { run("choose(" + js_string(label) + "); return true;"); }

std::optional<std::string> PageSession::text_of(std::string_view selector) {
  auto text = run("return textOf(" + js_string(selector) + ", document);");
  // Null means that no element matched. It is told apart here because converting it to a string
  // would throw; an empty text stays a value.
  if (text.is_null()) return std::nullopt;
  return json::value_to<std::string>(text);
}

std::string PageSession::wait_for_text(std::string_view selector) {
  const std::string s = js_string(selector);
  return json::value_to<std::string>(run("return await until(" + s + ", () => textOf(" + s + ", document));"));
}

std::optional<std::string> PageSession::dialog_title() {
  auto title = run("return openDialogTitle();");
  if (title.is_null()) return std::nullopt;
  return json::value_to<std::string>(title);
}

void PageSession::wait_for_dialog(const std::optional<std::string>& title) {
  // A missing title becomes the bare word null, which is also what openDialogTitle() gives when no
  // dialog is open, so one strict comparison serves both cases.
  const std::string expected = title ? js_string(*title) : "null";
  run("await until('the open dialog to be ' + " + expected + ", () => openDialogTitle() === " + expected +
      "); return true;");
}

std::filesystem::path PageSession::save_screenshot(std::string_view name) {
  // The capture is taken from outside the page, which cannot report when the window shows the
  // painted content; hence the extra 300 ms.
  run("await painted(); await new Promise((resolve) => setTimeout(resolve, 300)); return true;");
  const auto png = artifact_path(name);
  save_window_screenshot(png);
  return png;
}

namespace {

std::vector<PreviewRowText> rows_of(const json::value& value) {
  std::vector<PreviewRowText> out;
  for (const auto& row : value.as_array()) {
    // A cell that is not a string, such as null, reads as empty text, while a missing key throws.
    const auto text = [&](const char* key) {
      const auto& v = row.at(key);
      return v.is_string() ? std::string(v.as_string()) : std::string();
    };
    out.push_back({text("name"), text("path"), text("scope"), text("url")});
  }
  return out;
}

}  // namespace

std::vector<PreviewRowText> PageSession::rows() { return rows_of(run("return rows();")); }

std::vector<PreviewRowText> PageSession::wait_for_rows(std::size_t count) {
  const std::string n = std::to_string(count);
  // Waiting and reading happen in one script, so there is no second trip to the page between them.
  // A count of 0 waits for an empty table.
  return rows_of(run("await until('" + n + " rows in the table', () => rows().length === " + n + "); return rows();"));
}

void PageSession::add_preview(const std::filesystem::path& folder, std::string_view scope_label) {
  press("添加预览");
  wait_for_dialog("添加预览");
  type_into("文件夹", folder.string());
  choose(scope_label);
  // The wait that follows ends on either outcome, a closed dialog or an error text; the check
  // after it turns the second into an exception.
  press("启动预览");
  // A refused start keeps the dialog open with its reason; say it.
  run("await until('the add dialog to close', () => openDialogTitle() === null || textOf('.inline-error'));"
      "if (openDialogTitle() !== null) throw new Error('the start was refused: ' + textOf('.inline-error'));"
      "return true;");
}

// The button's name is joined inside the script: for "site" it runs press('停止 ' + "site"). The
// wait ends once no row bears that name.
void PageSession::stop_preview(std::string_view name) {
  const std::string n = js_string(name);
  run("press('停止 ' + " + n + ");"
      "await until('the row of ' + " + n + " + ' to go', () => !rows().some((r) => r.name === " + n + "));"
      "return true;");
}

}  // namespace lumenkiln::app::page_testing
