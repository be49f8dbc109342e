/*
 * Lets tests act on the real GTK window and its WebKit page as a user would. Functions that take a
 * Window cast it to ShellWindow to reach the native objects, and the dialog functions look the
 * dialog up among the toplevels at each call, so nothing is remembered between calls. Scripts are
 * asynchronous: run_page_script starts one, and script_done_cb hands over its outcome later from
 * the main loop.
 */
#include "driver.hpp"

#include "folder_dialog.hpp"

#include "shell/gtk/shell_window.hpp"

namespace lumenkiln::shell::gtk::testing {
namespace {

struct ScriptJob {
  std::function<void(ScriptResult)> done;
};

void script_done_cb(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes back the job that run_page_script gave up to the C callback, so both the error return
  // and the normal one free it.
  std::unique_ptr<ScriptJob> job(static_cast<ScriptJob*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::string message = error != nullptr ? error->message : "the script failed";
    if (error != nullptr) g_error_free(error);
    job->done(runtime::Unexpected(std::move(message)));
    return;
  }
  // Undefined has no JSON form, so a body that returns nothing yields null. A returned string
  // keeps its JSON quotes: return 'a' arrives as three characters, "a".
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
  // Here done runs before run_page_script returns, unlike the outcome of a script that was
  // started.
  if (shell_window == nullptr || shell_window->web_view() == nullptr) {
    done(runtime::Unexpected(std::string("the window has no page")));
    return;
  }
  webkit_web_view_call_async_javascript_function(shell_window->web_view(), body.c_str(),
                                                 static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
                                                 nullptr, script_done_cb, new ScriptJob{std::move(done)});
}

GtkWidget* open_folder_dialog() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    // If several folder dialogs are visible, the last one in the list wins.
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  // This frees the list only, not the widgets, so the caller gets a borrowed pointer that is valid
  // while the dialog exists.
  g_list_free(toplevels);
  return found;
}

int visible_window_count() {
  int count = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) count += gtk_widget_get_visible(GTK_WIDGET(l->data)) ? 1 : 0;
  g_list_free(toplevels);
  return count;
}

std::optional<std::string> clipboard_text() {
  // GTK runs the main loop while it waits for the text, so other main-thread callbacks may run
  // before this call returns.
  char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text == nullptr) return std::nullopt;
  std::string out = text;
  g_free(text);
  return out;
}

std::optional<std::string> folder_dialog_title() {
  GtkWidget* dialog = open_folder_dialog();
  if (dialog == nullptr) return std::nullopt;
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  return std::string(title != nullptr ? title : "");
}

// Meant to be called again until it returns true. A call that finds another folder only asks for
// the change and returns false, even if the change then succeeds. The paths are compared as text,
// so "/tmp/a/" does not match a reported "/tmp/a".
bool show_in_folder_dialog(const std::string& folder) {
  GtkWidget* dialog = open_folder_dialog();
  if (dialog == nullptr) return false;
  char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  const bool shown = current != nullptr && folder == current;
  g_free(current);
  // With nothing selected, a folder dialog answers the folder it shows.
  if (!shown) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
  return shown;
}

bool answer_folder_dialog(bool accept) {
  GtkWidget* dialog = open_folder_dialog();
  if (dialog == nullptr) return false;
  gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
  return true;
}

void set_page_zoom(const std::shared_ptr<Window>& window, double level) {
  auto* shell_window = dynamic_cast<ShellWindow*>(window.get());
  if (shell_window != nullptr && shell_window->web_view() != nullptr) {
    webkit_web_view_set_zoom_level(shell_window->web_view(), level);
  }
}

void request_window_close(const std::shared_ptr<Window>& window) {
  auto* shell_window = dynamic_cast<ShellWindow*>(window.get());
  if (shell_window != nullptr && shell_window->gtk_window() != nullptr) gtk_window_close(shell_window->gtk_window());
}

}  // namespace lumenkiln::shell::gtk::testing
