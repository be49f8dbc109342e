#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "shell/app_handle.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/window.hpp"

namespace lumenkiln::shell::gtk::testing {

// Drives the real window from a thread of its own while the main thread
// runs the event loop. Every wait is bounded; a wait that runs out throws.
class WindowDriver {
 public:
  explicit WindowDriver(std::shared_ptr<AppHandle> app) : app_(std::move(app)) {}

  AppHandle& app() { return *app_; }

  // Runs `f` on the main thread and returns its result.
  template <class F>
  auto on_main(F f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    const bool posted = post_to_main([done, f = std::move(f)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          done->set_value();
        } else {
          done->set_value(f());
        }
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
    if (!posted) throw std::runtime_error("the main loop has ended");
    if (result.wait_for(limit_) != std::future_status::ready) throw std::runtime_error("the main thread did not answer");
    return result.get();
  }

  // Runs `body` as an async function in the page and returns the JSON text
  // of its result; a script error throws.
  std::string eval(const std::shared_ptr<Window>& window, const std::string& body);
  boost::json::value eval_json(const std::shared_ptr<Window>& window, const std::string& body);

  // Calls the "ipc" channel from the page as the page's bridge does and
  // returns the envelope it got.
  boost::json::value invoke(const std::shared_ptr<Window>& window, const std::string& cmd,
                            const std::string& args_json = "{}");

  // Polls `predicate` every 50 ms until it holds or `limit` has passed.
  static bool wait_until(const std::function<bool()>& predicate,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Waits for the window `label` and for its page to have loaded.
  std::shared_ptr<Window> wait_for_page(const std::string& label);

 private:
  std::shared_ptr<AppHandle> app_;
  std::chrono::seconds limit_{30};
};

// Runs the application's loop on this thread and `drive` on a thread of its
// own. When `drive` has returned the application is asked to exit with
// code 0 (the run-event callback decides as always). Returns the loop's
// exit code; an exception of `drive` is rethrown here.
int run_with_driver(App& app, RunEventHandler on_run_event, const std::function<void(WindowDriver&)>& drive);

}  // namespace lumenkiln::shell::gtk::testing
