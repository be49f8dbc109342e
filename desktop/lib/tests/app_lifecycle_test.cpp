/*
 * Checks the state machine that decides whether the application runs, installs an update or exits.
 * Tables pin down the result of each exchange from each state and which states refuse commands,
 * and a threaded test covers two requests that arrive together. Each case builds its own lifecycle
 * and brings it to the starting state through the public transitions, so no case depends on what
 * an earlier one left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "desktop/lib/app_lifecycle.hpp"

namespace lumenkiln::desktop {
namespace {

using State = AppLifecycle::State;

// Puts a fresh lifecycle into `target` along the roads the program takes.
void move_to(AppLifecycle& lifecycle, State target) {
  // A failed ASSERT here leaves only this helper, not the test that called it; the test goes on
  // and reports its own mismatches as well.
  switch (target) {
    case State::Running:
      break;
    case State::Exiting:
      ASSERT_TRUE(lifecycle.try_begin_exit());
      break;
    case State::InstallingUpdate:
      ASSERT_TRUE(lifecycle.try_begin_install());
      break;
    case State::ExitApproved:
      // Approval is given after an exit has begun, so this road passes through Exiting first.
      ASSERT_TRUE(lifecycle.try_begin_exit());
      lifecycle.approve_exit();
      break;
  }
  ASSERT_EQ(lifecycle.load(), target);
}

TEST(AppLifecycleTest, StartsRunningAndAdmitsCommands) {
  AppLifecycle lifecycle;
  EXPECT_EQ(lifecycle.load(), State::Running);
  EXPECT_FALSE(lifecycle.is_exiting());
}

// The table is complete: four states times three exchanges give its twelve rows. A losing exchange
// must also leave the state alone, which is why each row names the state afterwards as well as the
// result.
TEST(AppLifecycleTest, ExchangesSucceedOnlyFromTheirOwnState) {
  enum class Exchange { BeginExit, BeginInstall, EndFailedInstall };
  struct Case {
    State from;
    Exchange exchange;
    bool wins;
    State after;
  };
  const Case cases[] = {
      {State::Running, Exchange::BeginExit, true, State::Exiting},
      {State::Running, Exchange::BeginInstall, true, State::InstallingUpdate},
      {State::Running, Exchange::EndFailedInstall, false, State::Running},
      // A second close request while shutting down starts nothing.
      {State::Exiting, Exchange::BeginExit, false, State::Exiting},
      {State::Exiting, Exchange::BeginInstall, false, State::Exiting},
      {State::Exiting, Exchange::EndFailedInstall, false, State::Exiting},
      // Close requests during an install are swallowed; only its failure leaves.
      {State::InstallingUpdate, Exchange::BeginExit, false, State::InstallingUpdate},
      {State::InstallingUpdate, Exchange::BeginInstall, false, State::InstallingUpdate},
      {State::InstallingUpdate, Exchange::EndFailedInstall, true, State::Running},
      // ExitApproved is final.
      {State::ExitApproved, Exchange::BeginExit, false, State::ExitApproved},
      {State::ExitApproved, Exchange::BeginInstall, false, State::ExitApproved},
      {State::ExitApproved, Exchange::EndFailedInstall, false, State::ExitApproved},
  };
  for (const auto& c : cases) {
    // The cast prints the enumerators as numbers, which identifies the failing row in the table.
    SCOPED_TRACE(::testing::Message() << "from " << int(c.from) << ", exchange " << int(c.exchange));
    AppLifecycle lifecycle;
    move_to(lifecycle, c.from);
    bool won = false;
    switch (c.exchange) {
      case Exchange::BeginExit:
        won = lifecycle.try_begin_exit();
        break;
      case Exchange::BeginInstall:
        won = lifecycle.try_begin_install();
        break;
      case Exchange::EndFailedInstall:
        won = lifecycle.try_end_failed_install();
        break;
    }
    EXPECT_EQ(won, c.wins);
    EXPECT_EQ(lifecycle.load(), c.after);
  }
}

// An install does not count as exiting: commands are still admitted then, and it is update_gate
// that keeps folder operations away from the install.
TEST(AppLifecycleTest, CommandsAreRefusedOnlyWhileExiting) {
  const std::pair<State, bool> cases[] = {
      {State::Running, false},
      {State::Exiting, true},
      {State::InstallingUpdate, false},
      {State::ExitApproved, true},
  };
  for (const auto& [state, refused] : cases) {
    AppLifecycle lifecycle;
    move_to(lifecycle, state);
    EXPECT_EQ(lifecycle.is_exiting(), refused) << int(state);
  }
}

// A failed install must give the lifecycle back completely. If it stayed in InstallingUpdate,
// later close requests would be swallowed and the application could not be closed by them.
TEST(AppLifecycleTest, AfterAFailedInstallACloseRequestShutsDown) {
  AppLifecycle lifecycle;
  ASSERT_TRUE(lifecycle.try_begin_install());
  ASSERT_TRUE(lifecycle.try_end_failed_install());
  EXPECT_TRUE(lifecycle.try_begin_exit());
  EXPECT_EQ(lifecycle.load(), State::Exiting);
}

// Of two transitions out of Running that race, exactly one wins, whichever
// pair of requests it is; the loser leaves the byte as the winner set it.
TEST(AppLifecycleTest, ExactlyOneOfTwoRacingTransitionsWins) {
  enum class Request { Close, Install };
  const std::pair<Request, Request> pairs[] = {
      {Request::Close, Request::Install},
      {Request::Close, Request::Close},
      {Request::Install, Request::Install},
  };
  // One round may happen to run the threads one after the other, so each pair is tried 500 times
  // to give real overlaps a chance.
  constexpr int kRounds = 500;
  for (const auto& [first, second] : pairs) {
    for (int round = 0; round < kRounds; ++round) {
      AppLifecycle lifecycle;
      // Both threads wait here until the other has arrived, which brings the two attempts close
      // together despite the cost of starting a thread.
      std::barrier start(2);
      std::atomic<int> wins{0};
      std::atomic<bool> install_won{false};
      auto contender = [&](Request request) {
        start.arrive_and_wait();
        const bool won = request == Request::Close ? lifecycle.try_begin_exit() : lifecycle.try_begin_install();
        if (won) {
          wins.fetch_add(1);
          // Only a winner writes this flag. With two close requests it stays false, and the check
          // below then expects Exiting.
          install_won.store(request == Request::Install);
        }
      };
      std::thread a(contender, first);
      std::thread b(contender, second);
      // Both threads are joined before the counters are read, so the checks see the finished
      // result and the locals captured by reference are still alive while the threads use them.
      a.join();
      b.join();
      ASSERT_EQ(wins.load(), 1) << "round " << round;
      EXPECT_EQ(lifecycle.load(), install_won.load() ? State::InstallingUpdate : State::Exiting);
    }
  }
}

}  // namespace
}  // namespace lumenkiln::desktop
