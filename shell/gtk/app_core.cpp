#include "shell/gtk/app_core.hpp"

#include <boost/json/string.hpp>

#include <cstdio>
#include <future>
#include <thread>
#include <utility>

#include "shell/args.hpp"
#include "shell/command_access.hpp"
#include "shell/gtk/invocation.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/main_thread_control.hpp"
#include "shell/page_call.hpp"
#include "shell/page_origin.hpp"
#include "shell/gtk/shell_window.hpp"

namespace lumenkiln::shell::gtk {

AppCore::AppCore(BuilderParts parts, std::shared_ptr<const AppContext> context, std::filesystem::path executable)
    : state_(std::move(parts.state)),
      runtime_(std::move(parts.runtime)),
      context_(std::move(context)),
      executable_(std::move(executable)),
      invoke_handler_(std::move(parts.invoke_handler)),
      setup_(std::move(parts.setup)),
      window_event_handler_(std::move(parts.window_event_handler)) {}

// GTK objects are released by teardown() on the main thread; what remains
// here is plain memory.
AppCore::~AppCore() = default;

std::shared_ptr<Window> AppCore::get_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  return it->second;
}

// Fails off the main thread, without a web context, or for a label already in use. In the last
// case the new window object is dropped without ever being opened.
runtime::Expected<std::shared_ptr<Window>, std::string> AppCore::create_window(WindowConfig config) {
  if (!on_main_thread()) return runtime::Unexpected(std::string("windows are created on the main thread"));
  if (web_context_ == nullptr) return runtime::Unexpected(std::string("the application has ended"));
  // The window is given a shared pointer to this object, so the application itself must be owned
  // by a shared_ptr.
  auto window = std::make_shared<ShellWindow>(std::static_pointer_cast<AppCore>(shared_from_this()), config);
  {
    // Check and insertion share one lock so that labels stay unique. The lock ends before open(),
    // because the mutex is not recursive and a get_window call made during opening would otherwise
    // deadlock.
    std::lock_guard lock(windows_mutex_);
    if (windows_.contains(config.label)) {
      return runtime::Unexpected("a window labelled \"" + config.label + "\" already exists");
    }
    windows_.emplace(config.label, window);
  }
  window->open(web_context_);
  return std::shared_ptr<Window>(window);
}

// The posted job holds a weak pointer, so a waiting exit does not keep the application alive; if
// it is gone by then, the job does nothing.
void AppCore::exit_app(int code) {
  auto self = std::static_pointer_cast<AppCore>(shared_from_this());
  post_to_main([weak = std::weak_ptr<AppCore>(self), code] {
    if (auto app = weak.lock()) app->request_exit(code, false);
  });
}

void AppCore::request_restart() {
  auto self = std::static_pointer_cast<AppCore>(shared_from_this());
  post_to_main([weak = std::weak_ptr<AppCore>(self)] {
    if (auto app = weak.lock()) app->request_exit(0, true);
  });
}

// The first request that is not prevented wins: once code 3 is accepted, a later request with code
// 0 is ignored. A prevented request changes no field, so a later one is considered afresh. The
// code and restart flag are stored before the loop is told to quit, since run_loop returns the
// code.
void AppCore::request_exit(int code, bool restart) {
  if (leaving_loop_ || loop_ == nullptr) return;
  RunEvent event(RunEvent::Kind::ExitRequested, code);
  if (run_event_handler_) run_event_handler_(*this, event);
  if (event.exit_prevented()) return;
  leaving_loop_ = true;
  exit_code_ = code;
  restart_ = restart;
  g_main_loop_quit(loop_);
}

int AppCore::run_loop(RunEventHandler on_run_event) {
  run_event_handler_ = std::move(on_run_event);
  loop_ = g_main_loop_new(nullptr, FALSE);
  leaving_loop_ = false;
  auto self = std::static_pointer_cast<AppCore>(shared_from_this());
  post_to_main([self] { self->start_loop(); });
  watch_exit_signals();
  g_main_loop_run(loop_);
  stop_watching_exit_signals();
  stop_watching_second_starts();

  // From here on nothing reaches the main thread: jobs still queued are
  // destroyed unrun, later posts are refused.
  close_main_dispatch();
  store_clipboard_for_exit();
  RunEvent exit(RunEvent::Kind::Exit, exit_code_);
  try {
    if (run_event_handler_) run_event_handler_(*this, exit);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenkiln: the exit event failed: %s\n", e.what());
  }
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return exit_code_;
}

// An error text returned by the setup hook and an exception it throws end the same way: the
// process stops with code 101 and Ready is never sent.
void AppCore::start_loop() {
  std::optional<std::string> error;
  try {
    if (setup_) error = setup_(*this);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error) {
    std::fprintf(stderr, "failed to set up the application: %s\n", error->c_str());
    // _exit does not flush stdio buffers, hence the explicit flush. It also skips static
    // destructors and exit handlers, so no teardown runs on a half-started application.
    std::fflush(stderr);
    _exit(101);
  }
  RunEvent ready(RunEvent::Kind::Ready, 0);
  if (run_event_handler_) run_event_handler_(*this, ready);
}

// Exceptions derived from std::exception stop here instead of unwinding through the GTK callbacks
// that led to the event. A prevent_close made before the throw still counts.
void AppCore::on_window_event(ShellWindow& window, WindowEvent& event) {
  if (!window_event_handler_) return;
  try {
    window_event_handler_(window, event);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenkiln: a window event handler failed: %s\n", e.what());
  }
}

// Sends Destroyed at most once for an entry: a second report of the same label finds nothing and
// returns.
void AppCore::on_window_destroyed(const std::string& label) {
  std::shared_ptr<ShellWindow> window;
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // The local pointer keeps the window alive for the handler after its entry is gone. The
    // handler runs outside the lock, so it may call get_window, which no longer finds this window.
    window = std::move(it->second);
    windows_.erase(it);
    none_left = windows_.empty();
  }
  WindowEvent event(WindowEvent::Kind::Destroyed);
  on_window_event(*window, event);
  // With its last window gone the application asks to exit, which the
  // run-event callback may prevent.
  if (none_left && web_context_ != nullptr) request_exit(0, false);
}

void AppCore::on_page_call(const std::shared_ptr<ShellWindow>& window, JSCValue* message,
                           WebKitScriptMessageReply* reply) {
  // The answer may come long after this callback returns, so the reply and the script context each
  // get a reference here, released in complete_call or teardown.
  const std::uint64_t id = next_call_id_++;
  pending_replies_.emplace(id, PendingReply{webkit_script_message_reply_ref(reply),
                                            JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});

  char* json = jsc_value_to_json(message, 0);
  const std::string message_json = json != nullptr ? json : "";
  g_free(json);
  auto call = read_page_call(message_json);
  if (!call) {
    complete_call(id, err_envelope(boost::json::string(call.error())));
    return;
  }
  // The origin is judged by the address the view shows now. A missing view or address counts as
  // not local, so no grant matches. The label is a named string because Caller only holds a view
  // of it.
  const char* uri = window->web_view() != nullptr ? webkit_web_view_get_uri(window->web_view()) : nullptr;
  const std::string label = window->label();
  const Caller caller{label, uri != nullptr && is_page_origin_url(uri)};
  // Only Refused stops the call; NotCovered goes on to the handler just as Allowed does.
  if (check_command_access(context_->permission_table, context_->app_manifest(), call->cmd, caller) ==
      CommandAccess::Refused) {
    complete_call(id, err_envelope(boost::json::string(command_not_allowed_text(call->cmd))));
    return;
  }

  auto self = std::static_pointer_cast<AppCore>(shared_from_this());
  // Copied before the command is moved into the invocation, as both error texts below still need
  // it.
  const std::string name = call->cmd;
  auto invocation = std::make_shared<PageInvocation>(self, id, std::move(call->cmd), std::move(call->args), window);
  bool taken = false;
  try {
    // False means that the handler does not know the command. After true, the answer is up to the
    // invocation and may come later.
    taken = invoke_handler_ && invoke_handler_(invocation);
  } catch (const std::exception& e) {
    invocation->reject(boost::json::string("command " + name + " failed: " + e.what()));
    return;
  }
  if (!taken) invocation->reject(boost::json::string(command_not_found_text(name)));
}

// The entry is removed before answering, so each id is answered at most once; a repeated answer,
// or one after teardown, finds no entry and is ignored.
void AppCore::complete_call(std::uint64_t id, const std::string& envelope) {
  auto it = pending_replies_.find(id);
  if (it == pending_replies_.end()) return;
  const PendingReply pending = it->second;
  pending_replies_.erase(it);

  JSCValue* value = jsc_value_new_from_json(pending.context, envelope.c_str());
  // A failed conversion may leave an exception pending in the context. It is cleared so that it
  // does not spill over into the fallback conversion or later scripts.
  if (value == nullptr || jsc_context_get_exception(pending.context) != nullptr) {
    jsc_context_clear_exception(pending.context);
    if (value != nullptr) g_object_unref(value);
    // JSON that the engine does not read (bytes that are not UTF-8): the
    // page gets a plain refusal instead.
    value = jsc_value_new_from_json(pending.context,
                                    err_envelope(boost::json::string("the reply could not be converted")).c_str());
  }
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

void AppCore::show_folder_dialog(FolderDialogSettings settings, FolderDialogCallback callback) {
  // Without the dialog facility the callback is destroyed unrun.
  if (!dialog_enabled_) return;
  auto self = std::static_pointer_cast<AppCore>(shared_from_this());
  // The lambda is mutable so that it can move the settings and callback out. If the application
  // has gone, the callback is destroyed with the job, uncalled.
  post_to_main([weak = std::weak_ptr<AppCore>(self), settings = std::move(settings),
                callback = std::move(callback)]() mutable {
    if (auto app = weak.lock()) app->open_folder_dialog(std::move(settings), std::move(callback));
  });
}

void AppCore::teardown() {
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows = windows_;
  }
  for (auto& [label, window] : windows) window->destroy();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.clear();
  }
  for (auto& [id, pending] : pending_replies_) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
  pending_replies_.clear();
  stop_watching_second_starts();
  if (dev_session_ != nullptr) g_object_unref(dev_session_);
  dev_session_ = nullptr;
  if (web_context_ != nullptr) g_object_unref(web_context_);
  web_context_ = nullptr;
}

}  // namespace lumenkiln::shell::gtk
