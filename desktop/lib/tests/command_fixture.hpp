#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "desktop/lib/command_dispatch.hpp"
#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/tests/fake_shell.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::desktop::testing {

// One application with its state, a fake shell and the main window showing
// the application's page; commands go in through command_dispatch.
class CommandTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kPageUrl = "lumenkiln://localhost/index.html";

  void TearDown() override {
    app_->join_dialog_threads();
    runtime::wait_on_future(runtime_.executor(), state_->preview_manager.stop_all());
  }

  static boost::json::object args(std::string_view json) { return boost::json::parse(json).as_object(); }

  // Dispatches the call and returns its answer box at once.
  std::shared_ptr<AnswerBox> start(const std::string& name, boost::json::object arguments = {},
                                   std::shared_ptr<shell::Window> window = nullptr) {
    auto box = std::make_shared<AnswerBox>();
    auto invocation = std::make_shared<FakeInvocation>(name, std::move(arguments), window ? window : main_, app_, box);
    taken_ = command_dispatch(std::move(invocation));
    return box;
  }

  // Dispatches the call, waits until the command has answered and dropped
  // it, and returns its one answer ("reply <json>" or "reject <json>").
  std::string call(const std::string& name, boost::json::object arguments = {},
                   std::shared_ptr<shell::Window> window = nullptr) {
    return finish(start(name, std::move(arguments), std::move(window)));
  }

  // Waits for a started call to end with exactly one answer.
  static std::string finish(const std::shared_ptr<AnswerBox>& box) {
    EXPECT_TRUE(box->wait_released()) << "the command never dropped its call";
    const auto answers = box->answers();
    EXPECT_EQ(answers.size(), 1U) << "a call must be answered exactly once";
    return answers.empty() ? std::string("(no answer)") : answers.front();
  }

  // Whether an update install could take update_gate exclusively right now.
  bool gate_free() const { return runtime::rwlock_try_write(*state_->update_gate).has_value(); }
  bool picker_free() const { return state_->picker_lock->available() == 1; }

  // An updater without a signing key: an update check fails at once with
  // the configuration message and never reaches the network. Update tests
  // build their own.
  static updater::UpdaterBuilder unconfigured_updater() { return updater::UpdaterBuilder({}, "0.1.2"); }

  // A low cap on the blocking pool, so that a test can keep it busy.
  runtime::AsyncRuntime runtime_{runtime::AsyncRuntime::Options{4, 4, 8}};
  std::shared_ptr<DesktopState> state_ = std::make_shared<DesktopState>(runtime_, unconfigured_updater());
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>(runtime_, state_);
  std::shared_ptr<FakeWindow> main_ = std::make_shared<FakeWindow>("main", std::string(kPageUrl));
  bool taken_ = false;
};

}  // namespace lumenkiln::desktop::testing
