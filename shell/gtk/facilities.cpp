// The folder dialog, the clipboard and the URL opener.
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "shell/gtk/app_core.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell_window.hpp"

namespace lumenkiln::shell::gtk {
namespace {

struct DialogJob {
  FolderDialogCallback callback;
};

void delete_dialog_job(gpointer job, GClosure*) { delete static_cast<DialogJob*>(job); }

void dialog_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (char* p = g_file_get_path(file)) {
        path = p;
        g_free(p);
      }
      g_object_unref(file);
    }
  }
  // The callback runs on a thread of its own, never on the main thread. If
  // that thread cannot be started the callback is destroyed unrun.
  try {
    std::thread([callback = std::move(job->callback), path = std::move(path)]() mutable {
      try {
        callback(std::move(path));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "lumenkiln: a folder dialog callback failed: %s\n", e.what());
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  // Releasing the dialog also releases the job through the closure.
  g_object_unref(dialog);
}

bool write_clipboard_now(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return false;
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Hand the text to a clipboard manager, where one runs, so that it
  // outlives this process.
  gtk_clipboard_store(clipboard);
  return true;
}

}  // namespace

void AppCore::open_folder_dialog(FolderDialogSettings settings, FolderDialogCallback callback) {
  GtkWindow* parent = nullptr;
  if (auto* window = dynamic_cast<ShellWindow*>(settings.parent.get())) parent = window->gtk_window();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(settings.title.c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  g_signal_connect_data(dialog, "response", G_CALLBACK(dialog_response_cb), new DialogJob{std::move(callback)},
                        delete_dialog_job, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

bool AppCore::open_url(const std::string& url) {
  if (!opener_enabled_) return false;
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return true;
  if (error != nullptr) g_error_free(error);
  return false;
}

bool AppCore::clipboard_write_text(const std::string& text) {
  if (!clipboard_enabled_) return false;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  if (on_main_thread()) return write_clipboard_now(text);

  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  if (!post_to_main([done, text] { done->set_value(write_clipboard_now(text)); })) return false;
  // A main thread that does not come round in time (it is blocked at the
  // exit) counts as a failure.
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return false;  // the job was dropped unrun
  }
}

}  // namespace lumenkiln::shell::gtk
