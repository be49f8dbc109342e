#include "shell/gtk/shell_window.hpp"

#include "shell/gtk/x11_time.hpp"

#include <cstdio>

#include "shell/gtk/app_core.hpp"
#include "shell/gtk/engine_settings.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_origin.hpp"

namespace lumenkiln::shell::gtk {
namespace {

ShellWindow& self_of(gpointer self) { return *static_cast<ShellWindow*>(self); }

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// Window managers may deny focus to a window presented without a recent user timestamp, so one is
// passed along.
void present_cb(GtkWindow* window) { gtk_window_present_with_time(window, user_action_time(window)); }

}  // namespace

// Members are initialised in the order the class declares them, so label_ has to stay ahead of
// config_, whose initialiser moves the config away.
ShellWindow::ShellWindow(std::weak_ptr<AppCore> app, WindowConfig config)
    : label_(config.label), config_(std::move(config)), app_(std::move(app)) {}

std::optional<std::string> ShellWindow::current_url() const {
  std::lock_guard lock(url_mutex_);
  return url_;
}

void ShellWindow::set_url(const char* uri) {
  std::lock_guard lock(url_mutex_);
  if (uri != nullptr && uri[0] != '\0') {
    url_ = uri;
  } else {
    url_.reset();
  }
}

// True means only that the job was queued. The window can be destroyed before the job runs, so the
// job checks window_ again on the main thread; alive_ is an early refusal before open and after
// destruction. The captured self keeps the object valid until then.
bool ShellWindow::request(void (*op)(GtkWindow*)) {
  if (!alive_.load()) return false;
  return post_to_main([self = shared_from_this(), op] {
    if (self->window_ != nullptr) op(self->window_);
  });
}

bool ShellWindow::unminimize() { return request([](GtkWindow* w) { gtk_window_deiconify(w); }); }
bool ShellWindow::show() { return request([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
bool ShellWindow::set_focus() { return request(present_cb); }

void ShellWindow::open(WebKitWebContext* context) {
  content_manager_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "ipc", nullptr);
  g_signal_connect(content_manager_, "script-message-with-reply-received::ipc", G_CALLBACK(script_message_cb), this);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager_, nullptr));
  apply_page_settings(webkit_web_view_get_settings(view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "create", G_CALLBACK(create_cb), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(uri_changed_cb), this);
  if (config_.min_width > 0 || config_.min_height > 0) {
    // The minimum applies to the webview, which is the window's inner area.
    gtk_widget_set_size_request(GTK_WIDGET(view_), config_.min_width, config_.min_height);
  }

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  if (config_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_event_cb), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(focus_in_cb), this);
  g_signal_connect(window_, "realize", G_CALLBACK(realize_cb), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(unrealize_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
  alive_ = true;

  webkit_web_view_load_uri(view_, page_url(config_.page).c_str());
  set_url(webkit_web_view_get_uri(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
}

// gtk_widget_destroy emits "destroy", so destroy_cb runs within this call and clears window_; a
// second call does nothing.
void ShellWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

// FALSE leaves the decision to WebKit, TRUE says it was made here. Without a handler, and for
// other decision types, WebKit decides.
gboolean ShellWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  auto& w = self_of(self);
  try {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // Every navigation, of the page and of any frame in it.
      if (!w.config_.on_navigation) return FALSE;
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (w.config_.on_navigation(request_uri(webkit_navigation_action_get_request(action)))) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  } catch (...) {
    // A failing handler refuses: nothing loads that was not allowed.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* ShellWindow::create_cb(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // Every request of the page for a new window (window.open, a link with a
  // target) ends here. The handler is told; the shell opens no second
  // webview for a page, so even an allowed request opens nothing.
  auto& w = self_of(self);
  // An exception must not unwind through the C frames of WebKit, so it ends here.
  try {
    if (w.config_.on_new_window) w.config_.on_new_window(request_uri(webkit_navigation_action_get_request(action)));
  } catch (...) {
  }
  return nullptr;
}

void ShellWindow::uri_changed_cb(WebKitWebView* view, GParamSpec*, gpointer self) {
  self_of(self).set_url(webkit_web_view_get_uri(view));
}

gboolean ShellWindow::script_message_cb(WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  auto& w = self_of(self);
  try {
    if (auto app = w.app_.lock()) {
      app->on_page_call(w.shared_from_this(), message, reply);
    } else {
      webkit_script_message_reply_return_error_message(reply, "the application has ended");
    }
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "the call could not be delivered");
  }
  // TRUE claims the reply: it was either answered with an error above or passed to the
  // application, which can answer later.
  return TRUE;
}

gboolean ShellWindow::delete_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto& w = self_of(self);
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  if (auto app = w.app_.lock()) app->on_window_event(w, event);
  // TRUE keeps the window open. FALSE lets GTK go on to destroy it, which leads to destroy_cb.
  return event.close_prevented() ? TRUE : FALSE;
}

gboolean ShellWindow::focus_in_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto& w = self_of(self);
  WindowEvent event(WindowEvent::Kind::Focused);
  if (auto app = w.app_.lock()) app->on_window_event(w, event);
  // FALSE lets GTK carry on with its own focus handling.
  return FALSE;
}

void ShellWindow::realize_cb(GtkWidget*, gpointer self) { self_of(self).realized_ = true; }
void ShellWindow::unrealize_cb(GtkWidget*, gpointer self) { self_of(self).realized_ = false; }

void ShellWindow::destroy_cb(GtkWidget*, gpointer self) {
  auto& w = self_of(self);
  // Keep the object alive to the end of this handler: the application
  // drops its reference below.
  auto keep = w.shared_from_this();
  // New requests are refused from here on; jobs already queued will find window_ null.
  w.alive_ = false;
  w.realized_ = false;
  if (w.content_manager_ != nullptr) {
    // The callbacks carry a raw pointer to this object, so they are disconnected before it can go
    // away.
    g_signal_handlers_disconnect_by_data(w.content_manager_, self);
    webkit_user_content_manager_unregister_script_message_handler(w.content_manager_, "ipc");
    g_object_unref(w.content_manager_);
    w.content_manager_ = nullptr;
  }
  if (w.view_ != nullptr) g_signal_handlers_disconnect_by_data(w.view_, self);
  // The view is destroyed along with the window that contains it, so both pointers are only
  // cleared, not unreferenced.
  w.view_ = nullptr;
  w.window_ = nullptr;
  if (auto app = w.app_.lock()) app->on_window_destroyed(w.label_);
}

}  // namespace lumenkiln::shell::gtk
