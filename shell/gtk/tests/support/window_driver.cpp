/*
 * Lets a test thread steer the window while the main thread runs the event loop. Work is posted to
 * the main thread and its result comes back through a promise, on which the test thread waits with
 * a limit. run_with_driver ties the two threads together: it starts the driver, runs the loop, and
 * joins once the loop has ended.
 */
#include "window_driver.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

#include <thread>

#include "driver.hpp"

namespace lumenkiln::shell::gtk::testing {

std::string WindowDriver::eval(const std::shared_ptr<Window>& window, const std::string& body) {
  // Shared with the callback, so a script that finishes after the wait has timed out still has a
  // live promise to set.
  auto done = std::make_shared<std::promise<ScriptResult>>();
  auto result = done->get_future();
  if (!post_to_main([window, body, done] { run_page_script(window, body, [done](ScriptResult r) { done->set_value(std::move(r)); }); })) {
    throw std::runtime_error("the main loop has ended");
  }
  if (result.wait_for(limit_) != std::future_status::ready) throw std::runtime_error("the script did not finish");
  ScriptResult r = result.get();
  if (!r) throw std::runtime_error("script failed: " + r.error());
  return r.value();
}

boost::json::value WindowDriver::eval_json(const std::shared_ptr<Window>& window, const std::string& body) {
  return boost::json::parse(eval(window, body));
}

// The reply is JSON inside a JSON string: eval_json undoes the outer layer and the second parse
// the inner one. cmd is quoted here, but args_json is pasted into the script as it is and must be
// a valid expression.
boost::json::value WindowDriver::invoke(const std::shared_ptr<Window>& window, const std::string& cmd,
                                        const std::string& args_json) {
  // The page's own JSON text of the envelope, keys in the order the page
  // sees them.
  return boost::json::parse(boost::json::value_to<std::string>(eval_json(
      window, "return JSON.stringify(await window.webkit.messageHandlers.ipc.postMessage({cmd: " +
                  boost::json::serialize(boost::json::value(cmd)) + ", args: " + args_json + "}));")));
}

// The predicate is tested before the deadline, so it runs at least once even with a limit of zero.
bool WindowDriver::wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::shared_ptr<Window> WindowDriver::wait_for_page(const std::string& label) {
  std::shared_ptr<Window> window;
  const bool loaded = wait_until([&] {
    window = app_->get_window(label);
    if (!window) return false;
    try {
      // The about: test keeps a blank initial document, which can already be complete, from
      // counting as the page.
      return eval(window, "return location.protocol !== 'about:' && document.readyState === 'complete';") == "true";
    } catch (const std::runtime_error&) {
      return false;  // the page is still being replaced
    }
  });
  if (!loaded) throw std::runtime_error("the page of window " + label + " did not load");
  return window;
}

int run_with_driver(App& app, RunEventHandler on_run_event, const std::function<void(WindowDriver&)>& drive) {
  std::exception_ptr failure;
  std::thread driver([&] {
    WindowDriver d(app.handle());
    try {
      drive(d);
    } catch (...) {
      failure = std::current_exception();
    }
    // Reached after a failed drive too; without it the loop would keep running and the join below
    // would not be reached.
    app.handle()->exit_app(0);
  });
  const int code = app.run_and_return(std::move(on_run_event));
  driver.join();
  if (failure) std::rethrow_exception(failure);
  return code;
}

}  // namespace lumenkiln::shell::gtk::testing
