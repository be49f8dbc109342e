/*
 * Exercises spawned tasks through joins, aborts, blocking jobs, timeouts, cancellation tokens and
 * task sets. Work runs on the fixture's runtime while the test thread blocks for the outcome, and
 * a join yields either a value or a JoinError, so failures and aborts are checked as results and
 * not caught as exceptions. An abort or a timeout ends the wait of a coroutine, but a job already
 * running on the blocking pool carries on. Such background effects are watched through atomics,
 * some of them polled with an upper limit.
 */
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "runtime/blocking.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/task.hpp"
#include "runtime/task_set.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::runtime {
namespace {

using namespace std::chrono_literals;

// An abort during this wait cancels the timer, and the co_await then throws
// boost::system::system_error. The tests use one hour for a wait that only a cancellation is meant
// to end.
Awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// Sets a flag when destroyed, so a test can see that a task's locals are gone.
struct DropFlag {
  // Not owned; it must outlive the task that holds the DropFlag. It is atomic because the
  // destructor may run on a worker while the test thread reads it.
  std::atomic<bool>* flag;
  ~DropFlag() { flag->store(true); }
};

class TaskTest : public ::testing::Test {
 protected:
  template <class T>
  T block_on(Awaitable<T> a) {
    return wait_on_future(rt_.executor(), std::move(a));
  }
  AsyncRuntime rt_{AsyncRuntime::Options{4, 4}};
};

TEST_F(TaskTest, JoinGivesTheValue) {
  auto task = spawn_task(rt_.executor(), []() -> Awaitable<int> { co_return 42; }());
  auto r = block_on(join_task(task));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 42);
  // The handle can still be queried after the join.
  EXPECT_TRUE(task_finished(task));
}

TEST_F(TaskTest, UnhandledExceptionIsAJoinFailure) {
  auto task = spawn_task(rt_.executor(), []() -> Awaitable<void> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself, before spawn_task had anything to run.
    co_return;
  }());
  auto r = block_on(join_task(task));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), JoinError::Failed);
}

TEST_F(TaskTest, AbortEndsATaskAtItsSuspensionPointAndDropsItsLocals) {
  std::atomic<bool> dropped{false};
  auto task = spawn_task(rt_.executor(), [](std::atomic<bool>* flag) -> Awaitable<void> {
    DropFlag guard{flag};
    co_await sleep_for(1h);
  }(&dropped));
  // Lets the task reach its sleep. If it were aborted before it started, the guard would not exist
  // and the flag would stay false.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(task_finished(task));
  abort_task(task);
  auto r = block_on(join_task(task));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), JoinError::Aborted);
  // Read without polling: the locals must be gone by the time the join reports.
  EXPECT_TRUE(dropped.load());
}

TEST_F(TaskTest, AbortedTaskCannotSwallowTheCancellation) {
  // A task that catches the first cancellation still ends at its next wait.
  std::atomic<bool> caught{false};
  std::atomic<bool> reached_end{false};
  auto task = spawn_task(rt_.executor(), [](std::atomic<bool>* c, std::atomic<bool>* end) -> Awaitable<void> {
    try {
      co_await sleep_for(1h);
    } catch (const boost::system::system_error&) {
      c->store(true);
    }
    // The abort has to be still in force here. This wait is outside the try block, so its
    // exception ends the task before the next line.
    co_await sleep_for(1h);
    end->store(true);
  }(&caught, &reached_end));
  std::this_thread::sleep_for(20ms);
  abort_task(task);
  auto r = block_on(join_task(task));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(caught.load());
  EXPECT_FALSE(reached_end.load());
}

TEST_F(TaskTest, AbortWhileWaitingOnBlockingWorkLetsTheJobFinish) {
  std::atomic<bool> job_done{false};
  auto task = spawn_task(rt_.executor(), [](AsyncRuntime* rt, std::atomic<bool>* done) -> Awaitable<void> {
    co_await run_blocking(rt->blocking_pool(), [done] {
      std::this_thread::sleep_for(100ms);
      done->store(true);
    });
  }(&rt_, &job_done));
  // The abort falls about 20 ms into a 100 ms job, when the job should have started but not ended.
  std::this_thread::sleep_for(20ms);
  abort_task(task);
  auto r = block_on(join_task(task));
  EXPECT_EQ(r.error(), JoinError::Aborted);
  // The join does not wait for the job, which should have some 80 ms left.
  EXPECT_FALSE(job_done.load());
  // Polls for at least a second if need be. The loop also keeps job_done alive until the pool
  // thread has written to it.
  for (int i = 0; i < 100 && !job_done.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(job_done.load());
}

TEST_F(TaskTest, RunBlockingReportsAThrowingJobAsFailed) {
  // The exception stays inside the result; block_on does not rethrow it.
  auto r = block_on(run_blocking(rt_.blocking_pool(), []() -> int { throw std::runtime_error("x"); }));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), JoinError::Failed);
  auto ok = block_on(run_blocking(rt_.blocking_pool(), [] { return std::this_thread::get_id(); }));
  ASSERT_TRUE(ok.ok());
  // The job ran on a thread other than the one that is blocked here.
  EXPECT_NE(ok.value(), std::this_thread::get_id());
}

TEST_F(TaskTest, WithTimeoutDropsALateResultButTheWorkRunsOn) {
  std::atomic<bool> job_done{false};
  auto r = block_on([](AsyncRuntime* rt, std::atomic<bool>* done) -> Awaitable<std::optional<JoinResult<int>>> {
    // The result has two layers: the outer optional is empty on a timeout, and the JoinResult
    // inside tells how the job ended. Here 30 ms pass well before the 150 ms job returns.
    co_return co_await with_timeout(30ms, run_blocking(rt->blocking_pool(), [done] {
                                      std::this_thread::sleep_for(150ms);
                                      done->store(true);
                                      return 1;
                                    }));
  }(&rt_, &job_done));
  EXPECT_FALSE(r.has_value());
  EXPECT_FALSE(job_done.load());
  for (int i = 0; i < 100 && !job_done.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(job_done.load());

  auto in_time = block_on([](AsyncRuntime* rt) -> Awaitable<std::optional<JoinResult<int>>> {
    co_return co_await with_timeout(5s, run_blocking(rt->blocking_pool(), [] { return 7; }));
  }(&rt_));
  ASSERT_TRUE(in_time.has_value());
  EXPECT_EQ(in_time->value(), 7);
}

TEST_F(TaskTest, WithTimeoutOnAJoin) {
  auto slow = spawn_task(rt_.executor(), sleep_for(1h));
  // For void work with_timeout gives a bool, false when time ran out. The coroutine gets a copy of
  // the handle, and the timeout cancels only its wait in join_task, so the task itself keeps
  // running.
  bool ended = block_on(with_timeout(20ms, [](Task<void> t) -> Awaitable<void> {
    co_await join_task(t);
  }(slow)));
  EXPECT_FALSE(ended);
  EXPECT_FALSE(task_finished(slow));
  abort_task(slow);
  EXPECT_FALSE(block_on(join_task(slow)).ok());
}

TEST_F(TaskTest, CancellationTokenWakesEveryWaiter) {
  CancellationToken token(rt_.executor());
  std::atomic<int> woken{0};
  std::vector<Task<void>> waiters;
  for (int i = 0; i < 3; ++i) {
    // Each task holds its own copy of the token; cancelling the original must reach them all.
    waiters.push_back(spawn_task(rt_.executor(), [](CancellationToken t, std::atomic<int>* n) -> Awaitable<void> {
      co_await t.cancelled();
      ++*n;
    }(token, &woken)));
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken.load(), 0);
  token.cancel();
  // A repeated cancel must change nothing: each waiter counts once, so the total stays 3.
  token.cancel();
  for (auto& w : waiters) EXPECT_TRUE(block_on(join_task(w)).ok());
  EXPECT_EQ(woken.load(), 3);
  EXPECT_TRUE(token.is_cancelled());
  // A wait that starts after the cancel completes at once.
  block_on(token.cancelled());
}

TEST_F(TaskTest, TaskSetCountsFinishedTasksUntilCollected) {
  auto r = block_on([](Executor ex) -> Awaitable<std::vector<std::size_t>> {
    std::vector<std::size_t> sizes;
    TaskSet set(ex);
    set.spawn([]() -> Awaitable<void> { co_return; }());
    set.spawn(sleep_for(1h));
    co_await sleep_for(20ms);
    sizes.push_back(set.size());  // the quick one has ended but is not collected
    // Returns without waiting, since the quick task is already on the finished list, and takes the
    // size from 2 to 1.
    co_await set.next_finished();
    sizes.push_back(set.size());
    set.abort_all();
    // abort_all removes nothing from the set. The aborted task still has to report its end before
    // drain can collect it and bring the size to 0.
    co_await set.drain();
    sizes.push_back(set.size());
    co_return sizes;
  }(rt_.executor()));
  EXPECT_EQ(r, (std::vector<std::size_t>{2, 1, 0}));
}

TEST_F(TaskTest, DroppingATaskSetAbortsItsTasks) {
  std::atomic<bool> dropped{false};
  block_on([](Executor ex, std::atomic<bool>* flag) -> Awaitable<void> {
    {
      TaskSet set(ex);
      set.spawn([](std::atomic<bool>* f) -> Awaitable<void> {
        DropFlag guard{f};
        co_await sleep_for(1h);
      }(flag));
      // Gives the task time to build its guard before the set goes out of scope.
      co_await sleep_for(10ms);
    }
    co_return;
  }(rt_.executor(), &dropped));
  // The set's destructor requests the abort but does not wait for it, so the flag may be set only
  // after block_on has returned.
  for (int i = 0; i < 100 && !dropped.load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(dropped.load());
}

TEST_F(TaskTest, ManyTasksJoinUnderLoad) {
  std::vector<Task<int>> tasks;
  for (int i = 0; i < 500; ++i) {
    tasks.push_back(spawn_task(rt_.executor(), [](AsyncRuntime* rt, int v) -> Awaitable<int> {
      auto r = co_await run_blocking(rt->blocking_pool(), [v] { return v * 2; });
      co_return r.value();
    }(&rt_, i)));
  }
  long sum = 0;
  // Joined in spawn order, whatever order they finish in, so an early finisher keeps its value
  // until its turn.
  for (auto& t : tasks) sum += block_on(join_task(t)).value();
  // Task i gives 2 * i, and 0 to 499 add up to 124750, so the sum is 249500.
  EXPECT_EQ(sum, 2L * (499 * 500 / 2));
}

}  // namespace
}  // namespace lumenkiln::runtime
