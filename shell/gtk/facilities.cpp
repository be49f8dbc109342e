// The folder dialog, the clipboard and the URL opener.
#include <cstdio>
#include <memory>
#include <thread>

#include "runtime/oneshot.hpp"

#include "shell/gtk/app_core.hpp"
#include "shell/gtk/engine_environment.hpp"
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
  // No store here: gtk_clipboard_store waits in a nested loop for a
  // clipboard manager, up to seconds, while the copy has already worked.
  // The text is offered for storing instead, and stored once at the exit.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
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
  // The browser starts with the environment as the user gave it.
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : added_engine_variables()) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (error != nullptr) g_error_free(error);
  return launched;
}

runtime::Awaitable<bool> AppCore::clipboard_write_text(std::string text) {
  if (!clipboard_enabled_) co_return false;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) co_return false;

  auto [sender, receiver] = runtime::oneshot_channel<bool>(runtime_->executor());
  // std::function needs a copyable job; a job destroyed unrun (the loop has
  // ended) drops the sender, which the receiver sees as a failure.
  auto answer = std::make_shared<runtime::OneshotSender<bool>>(std::move(sender));
  auto self = std::static_pointer_cast<AppCore>(shared_from_this());
  const bool posted = post_to_main([weak = std::weak_ptr<AppCore>(self), answer, text = std::move(text)] {
    auto app = weak.lock();
    const bool written = app && write_clipboard_now(text);
    if (written) app->clipboard_written_ = true;
    answer->send(written);
  });
  if (!posted) co_return false;
  co_return (co_await receiver.receive()).value_or(false);
}

void AppCore::store_clipboard_for_exit() {
  if (!clipboard_written_) return;
  GdkDisplay* display = gdk_display_get_default();
  // Only a running clipboard manager can take the text; without one the
  // store would return at once anyway.
  if (display == nullptr || !gdk_display_supports_clipboard_persistence(display)) return;
  gtk_clipboard_store(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
}

}  // namespace lumenkiln::shell::gtk
