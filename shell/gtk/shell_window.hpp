#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/window.hpp"

namespace lumenkiln::shell::gtk {

class AppCore;

// A toplevel GTK window holding one webview. The application keeps it until
// its native window is destroyed; the object itself never touches GTK when
// it is destroyed, so it may be released on any thread.
class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(std::weak_ptr<AppCore> app, WindowConfig config);

  std::string label() const override { return label_; }
  std::optional<std::string> current_url() const override;
  bool has_native_handle() const override { return realized_.load(); }
  bool unminimize() override;
  bool show() override;
  bool set_focus() override;

  // Main thread only. Creates the window and its webview on `context` and
  // starts loading the page.
  void open(WebKitWebContext* context);
  // Null once the native window has been destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  void destroy();

 private:
  // Runs `op` on the main thread while the native window exists.
  bool request(void (*op)(GtkWindow*));
  void set_url(const char* uri);

  static gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* create_cb(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void uri_changed_cb(WebKitWebView* view, GParamSpec* spec, gpointer self);
  static gboolean script_message_cb(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean delete_event_cb(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean focus_in_cb(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void realize_cb(GtkWidget* widget, gpointer self);
  static void unrealize_cb(GtkWidget* widget, gpointer self);
  static void destroy_cb(GtkWidget* widget, gpointer self);

  const std::string label_;
  const WindowConfig config_;
  const std::weak_ptr<AppCore> app_;

  mutable std::mutex url_mutex_;
  std::optional<std::string> url_;  // guarded by url_mutex_
  std::atomic<bool> realized_{false};
  std::atomic<bool> alive_{false};

  // Main thread.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
};

}  // namespace lumenkiln::shell::gtk
