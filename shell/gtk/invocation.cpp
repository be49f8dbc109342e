#include "shell/gtk/invocation.hpp"

#include <boost/json/string.hpp>

#include <utility>

#include "shell/args.hpp"
#include "shell/gtk/app_core.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_call.hpp"
#include "shell/gtk/shell_window.hpp"

namespace lumenkiln::shell::gtk {
namespace {

void deliver(const std::shared_ptr<AppCore>& app, std::uint64_t id, std::string envelope) {
  if (on_main_thread()) {
    app->complete_call(id, envelope);
    return;
  }
  // Only the id and the text travel: should the main loop have ended, the
  // job is destroyed on this thread and owns nothing of GTK.
  post_to_main([weak = std::weak_ptr<AppCore>(app), id, envelope = std::move(envelope)] {
    if (auto a = weak.lock()) a->complete_call(id, envelope);
  });
}

}  // namespace

PageInvocation::PageInvocation(std::shared_ptr<AppCore> app, std::uint64_t id, std::string name,
                               boost::json::object args, std::shared_ptr<ShellWindow> window)
    : app_(std::move(app)), id_(id), name_(std::move(name)), args_(std::move(args)), window_(std::move(window)) {}

PageInvocation::~PageInvocation() {
  if (!answered_.exchange(true)) {
    try {
      deliver(app_, id_, err_envelope(boost::json::string(command_not_found_text(name_))));
    } catch (...) {
      // Out of memory while the call is dropped: the page's promise is
      // settled when the reply object is released.
    }
  }
}

std::shared_ptr<Window> PageInvocation::window() const { return window_; }
std::shared_ptr<AppHandle> PageInvocation::app() const { return app_; }

void PageInvocation::reply(boost::json::value value) { answer(ok_envelope(value)); }
void PageInvocation::reject(boost::json::value value) { answer(err_envelope(value)); }

void PageInvocation::answer(std::string envelope) {
  if (answered_.exchange(true)) return;
  deliver(app_, id_, std::move(envelope));
}

}  // namespace lumenkiln::shell::gtk
