// Start-up and shutdown without a window: the context-building thread and
// the shell callbacks, against a fake application handle.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "desktop/app/app_context.hpp"
#include "desktop/app/callbacks.hpp"
#include "desktop/app/context_thread.hpp"
#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/tests/fake_shell.hpp"
#include "desktop/lib/updater/update_manager.hpp"
#include "page-files/embedded_page_files.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::app {
namespace {

using desktop::AppLifecycle;
using desktop::DesktopState;
using desktop::testing::FakeAppHandle;
using desktop::testing::FakeWindow;

constexpr const char* kPageUrl = "lumenkiln://localhost/index.html";

// pthread_getattr_np, a GNU extension, reports the attributes of the running thread itself and not
// the defaults for new ones. It fills `attr` with resources that have to be destroyed afterwards.
std::size_t own_stack_size() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// The lambda writes `stack` and `builder` on the other thread. Reading them here needs no lock
// because run_context_thread returns the built context, so the lambda has finished by then. The
// identifier check shows that the context came across intact.
TEST(ContextThreadTest, BuildsOnAThreadOfItsOwnWithAnEightMebibyteStack) {
  const auto caller = std::this_thread::get_id();
  std::size_t stack = 0;
  std::thread::id builder;
  auto context = run_context_thread([&] {
    stack = own_stack_size();
    builder = std::this_thread::get_id();
    return build_app_context(page::embedded_page_files());
  });
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_NE(builder, caller);
  EXPECT_EQ(context.config.identifier, "app.lumenkiln.desktop");
}

// EXPECT_EXIT runs the statement in a child process, so exit code 101 ends the child and not the
// test program. The pattern is anchored at both ends, so any additional line on standard error
// would fail the test. GoogleTest runs suites named with the DeathTest ending first, before other
// tests have started threads.
TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessWithOneLineAndCode101) {
  EXPECT_EXIT(run_context_thread([]() -> shell::AppContext { throw std::runtime_error("no memory left"); }),
              ::testing::ExitedWithCode(101), "^failed to build the application context: no memory left\n$");
}

class CallbackTest : public ::testing::Test {
 protected:
  // The handle comes first because the state is built on its runtime. The callbacks receive only
  // the handle, so the state has to be managed by it before one is called.
  // ExitRequestsByLifecycleState also calls this directly to start each case afresh.
  void SetUp() override {
    app_ = std::make_shared<FakeAppHandle>();
    // No update runs here: an updater without a signing key.
    state_ = std::make_shared<DesktopState>(app_->runtime(), updater::UpdaterBuilder({}, "0.1.2"));
    app_->manage(state_);
  }

  // Waits for the shutdown task's exit request.
  bool wait_exits(size_t count) {
    // Polls up to 200 times at 10 milliseconds, about two seconds in all, and stops as soon as
    // enough exits are recorded.
    for (int i = 0; i < 200 && app_->exits().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return app_->exits().size() >= count;
  }

  std::shared_ptr<FakeAppHandle> app_;
  std::shared_ptr<DesktopState> state_;
};

TEST_F(CallbackTest, SetupRecordsTheVersionAndOpensTheMainWindow) {
  // The fixture's updater already carries 0.1.2. Starting from a different version shows that
  // setup itself writes the value checked below.
  state_->update_manager.set_current_version("0.0.0");
  // A false result means that setup succeeded.
  ASSERT_FALSE(setup_main_window(*app_));
  EXPECT_EQ(state_->update_manager.snapshot().current_version, "0.1.2");
  const auto configs = app_->configs();
  ASSERT_EQ(configs.size(), 1u);
  const auto& c = configs[0];
  EXPECT_EQ(c.label, "main");
  EXPECT_EQ(c.page, "index.html");
  EXPECT_EQ(c.title, "Lumenkiln");
  EXPECT_EQ(std::make_tuple(c.width, c.height, c.min_width, c.min_height), std::make_tuple(1180, 780, 760, 560));
  EXPECT_TRUE(c.centered);
  // Both handlers are called next, so the test must stop here if either is empty.
  ASSERT_TRUE(c.on_navigation && c.on_new_window);
  EXPECT_TRUE(c.on_navigation("lumenkiln://localhost/index.html"));
  EXPECT_FALSE(c.on_navigation("http://127.0.0.1:4/"));
  // Even the program's own page may not open in a new window.
  EXPECT_EQ(c.on_new_window("lumenkiln://localhost/index.html"), shell::WindowConfig::NewWindowAnswer::Deny);
}

// Scheme, host and port all have to match: localhost with port 8 is refused, and so is the same
// name under https. Path, query and fragment are free, including characters such as a bare | or a
// second #.
TEST_F(CallbackTest, NavigationStaysOnThePageOrigin) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"lumenkiln://localhost/index.html", true},   {"lumenkiln://localhost/?q#f", true},
      {"lumenkiln://localhost/?a=|#b#c", true},     {"https://lumenkiln.localhost/", false},
      {"http://lumenkiln.localhost/x", false},
      {"https://example.com/", false},              {"http://127.0.0.1:4792/", false},
      {"lumenkiln://localhost:8/", false},          {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},               {"about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(main_navigation_guard(c.url), c.allowed) << c.url;
}

// Each row gives the state before the request, whether the request is held back, and the state
// after it. In the running row the first request is prevented and starts the shutdown, which
// approves the exit and asks again. The approved row shows that such a second request is let
// through.
TEST_F(CallbackTest, ExitRequestsByLifecycleState) {
  struct Case {
    const char* name;
    AppLifecycle::State before;
    bool prevented;
    AppLifecycle::State after;
    bool shutdown;
  } cases[] = {
      {"running", AppLifecycle::State::Running, true, AppLifecycle::State::ExitApproved, true},
      {"exiting", AppLifecycle::State::Exiting, true, AppLifecycle::State::Exiting, false},
      // An update installs: the request is swallowed, the install decides.
      {"installing", AppLifecycle::State::InstallingUpdate, true, AppLifecycle::State::InstallingUpdate, false},
      {"approved", AppLifecycle::State::ExitApproved, false, AppLifecycle::State::ExitApproved, false},
  };
  for (const auto& c : cases) {
    // Every case needs a new handle and state. Without them, the exit recorded by the running case
    // and its ExitApproved state would carry over into the next rows.
    SetUp();
    switch (c.before) {
      case AppLifecycle::State::Exiting:
        state_->lifecycle.try_begin_exit();
        break;
      case AppLifecycle::State::InstallingUpdate:
        state_->lifecycle.try_begin_install();
        break;
      case AppLifecycle::State::ExitApproved:
        state_->lifecycle.approve_exit();
        break;
      // Running is the state a new DesktopState starts in, so it needs no transition.
      default:
        break;
    }
    shell::RunEvent event(shell::RunEvent::Kind::ExitRequested, 0);
    on_run_event(*app_, event);
    EXPECT_EQ(event.exit_prevented(), c.prevented) << c.name;
    if (c.shutdown) {
      // The shutdown task stopped the previews, approved and asked to exit.
      EXPECT_TRUE(wait_exits(1)) << c.name;
      EXPECT_EQ(app_->exits(), std::vector<int>{0}) << c.name;
    } else {
      // That nothing happens can only be observed by waiting a while. A shutdown started by
      // mistake gets 50 milliseconds to record its exit.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(app_->exits().empty()) << c.name;
    }
    // Read after the wait above, because in the running case the approval is given by the shutdown
    // task and not by on_run_event itself.
    EXPECT_EQ(state_->lifecycle.load(), c.after) << c.name;
  }
}

TEST_F(CallbackTest, CloseRequestsOfMainAreAlwaysPreventedAndShutDownOnce) {
  FakeWindow main("main", kPageUrl);
  FakeWindow other("other", kPageUrl);
  shell::WindowEvent focus(shell::WindowEvent::Kind::Focused);
  // Neither a focus event of the main window nor a close of another window may start a shutdown.
  // The lifecycle is still Running after both.
  on_main_window_event(*app_, main, focus);
  shell::WindowEvent other_close(shell::WindowEvent::Kind::CloseRequested);
  on_main_window_event(*app_, other, other_close);
  EXPECT_FALSE(other_close.close_prevented());
  EXPECT_EQ(state_->lifecycle.load(), AppLifecycle::State::Running);

  // Three closes in a row stand for an impatient user. Each one is prevented, but only the first
  // may start the shutdown task.
  for (int i = 0; i < 3; ++i) {
    shell::WindowEvent close(shell::WindowEvent::Kind::CloseRequested);
    on_main_window_event(*app_, main, close);
    EXPECT_TRUE(close.close_prevented());
  }
  EXPECT_TRUE(wait_exits(1));
  // wait_exits returns at the first exit. The extra pause lets a second one arrive, which the
  // exact comparison with a single 0 would then catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(app_->exits(), std::vector<int>{0});
  EXPECT_EQ(state_->lifecycle.load(), AppLifecycle::State::ExitApproved);
  // A close after the approval is prevented too, and nothing starts again.
  shell::WindowEvent late(shell::WindowEvent::Kind::CloseRequested);
  on_main_window_event(*app_, main, late);
  EXPECT_TRUE(late.close_prevented());
  EXPECT_EQ(app_->exits(), std::vector<int>{0});
}

TEST_F(CallbackTest, CloseDuringAnUpdateInstallChangesNothing) {
  state_->lifecycle.try_begin_install();
  FakeWindow main("main", kPageUrl);
  shell::WindowEvent close(shell::WindowEvent::Kind::CloseRequested);
  on_main_window_event(*app_, main, close);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_EQ(state_->lifecycle.load(), AppLifecycle::State::InstallingUpdate);
  // The install failed: back to running, and the next close shuts down.
  state_->lifecycle.try_end_failed_install();
  // A new event is needed, since the earlier one is already marked as prevented.
  shell::WindowEvent again(shell::WindowEvent::Kind::CloseRequested);
  on_main_window_event(*app_, main, again);
  EXPECT_TRUE(wait_exits(1));
}

// There is no polling here, unlike in the exit-request tests: on_run_event has to finish stopping
// the previews before it returns, so a start attempted straight afterwards must already be
// refused.
TEST_F(CallbackTest, ExitEventWaitsForThePreviewsAndClosesTheRegistry) {
  shell::RunEvent exit(shell::RunEvent::Kind::Exit, 0);
  on_run_event(*app_, exit);
  // stop_all has run: the registry is closed for good.
  auto started = runtime::wait_on_future(app_->runtime().executor(),
                                         state_->preview_manager.start(std::filesystem::temp_directory_path(),
                                                                       preview::Scope::Local));
  // Stops the test if the start succeeded, as there would be no error to read below.
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), preview::PreviewError::ServerStopped);
}

TEST_F(CallbackTest, SecondStartRaisesTheMainWindowInOrder) {
  focus_main_window(*app_, {"lumenkiln-desktop"}, "/");  // no window: nothing happens
  auto main = std::make_shared<FakeWindow>("main", kPageUrl);
  // Each request fails, as on a window that cannot be raised; the caller
  // must go on with the next.
  main->set_raise_result(false);
  app_->add_window(main);
  focus_main_window(*app_, {"lumenkiln-desktop"}, "/");
  // Comparing the whole list checks the order as well as that each request was made exactly once.
  EXPECT_EQ(main->raise_requests(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
}

}  // namespace
}  // namespace lumenkiln::app
