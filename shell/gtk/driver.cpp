/*
 * Runs scripts in a window's page and asks windows to close. A script's callback travels through
 * the engine's asynchronous call in a heap-allocated job, which script_done_cb takes back to
 * report either JSON text or an error message.
 */
#include "shell/gtk/driver.hpp"

#include "shell/gtk/shell_window.hpp"

namespace lumenkiln::shell::gtk {
namespace {

struct ScriptJob {
  std::function<void(ScriptResult)> done;
};

void script_done_cb(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes ownership first, so the job is freed on both the error and the success path.
  std::unique_ptr<ScriptJob> job(static_cast<ScriptJob*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::string message = error != nullptr ? error->message : "the script failed";
    if (error != nullptr) g_error_free(error);
    job->done(runtime::Unexpected(std::move(message)));
    return;
  }
  // JSON has no undefined, so a script that returns nothing reports "null", as does a value that
  // yields no JSON text.
  std::string json = "null";
  if (!jsc_value_is_undefined(value)) {
    char* text = jsc_value_to_json(value, 0);
    if (text != nullptr) json = text;
    g_free(text);
  }
  g_object_unref(value);
  job->done(std::move(json));
}

}  // namespace

void run_page_script(const std::shared_ptr<Window>& window, std::string body,
                     std::function<void(ScriptResult)> done) {
  auto* shell_window = dynamic_cast<ShellWindow*>(window.get());
  if (shell_window == nullptr || shell_window->web_view() == nullptr) {
    // Here done runs before run_page_script returns, unlike the normal path, where it runs later
    // from the main loop.
    done(runtime::Unexpected(std::string("the window has no page")));
    return;
  }
  webkit_web_view_call_async_javascript_function(shell_window->web_view(), body.c_str(),
                                                 static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
                                                 nullptr, script_done_cb, new ScriptJob{std::move(done)});
}

void request_window_close(const std::shared_ptr<Window>& window) {
  auto* shell_window = dynamic_cast<ShellWindow*>(window.get());
  // Does nothing when the window is of another kind or its GTK window is gone.
  if (shell_window != nullptr && shell_window->gtk_window() != nullptr) gtk_window_close(shell_window->gtk_window());
}

}  // namespace lumenkiln::shell::gtk
