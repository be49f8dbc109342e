/*
 * Exercises the async mutex, the semaphore, the read-write lock and the one-shot channel, partly
 * from coroutines on a runtime and partly from plain threads. The fixture's tests start tasks on
 * the runtime's executor and block the test thread on the outcome; the semaphore and read-write
 * lock tests use the try functions and need no runtime. Where a task has to be waiting before the
 * next step, the test sleeps for a few milliseconds, so that order rests on timing and not on a
 * handshake.
 */
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/async_semaphore.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::runtime {
namespace {

using namespace std::chrono_literals;

// The timer runs on the executor of the awaiting coroutine, so the wait suspends the task and
// holds no worker thread.
Awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

class SyncTest : public ::testing::Test {
 protected:
  template <class T>
  T block_on(Awaitable<T> a) {
    return wait_on_future(rt_.executor(), std::move(a));
  }
  // Outlives the locals of a test body, so a task that refers to those locals must be joined
  // before the body returns.
  AsyncRuntime rt_{AsyncRuntime::Options{4, 2}};
};

TEST_F(SyncTest, MutexServesWaitersInArrivalOrder) {
  AsyncMutex mutex(rt_.executor());
  std::mutex order_mutex;
  std::vector<int> order;
  auto first = block_on(mutex_lock(mutex));
  std::vector<Task<void>> waiters;
  for (int i = 0; i < 5; ++i) {
    // The lambda captures nothing: its parameters are kept in the coroutine frame, while captures
    // would stay in the temporary lambda object, which is gone when this statement ends.
    waiters.push_back(spawn_task(rt_.executor(), [](AsyncMutex& m, std::mutex& om, std::vector<int>& out,
                                                     int id) -> Awaitable<void> {
      auto g = co_await mutex_lock(m);
      // Taken after the last co_await, so this thread-bound lock is never held across a
      // suspension.
      std::lock_guard l(om);
      out.push_back(id);
    }(mutex, order_mutex, order, i)));
    std::this_thread::sleep_for(5ms);  // let each waiter queue up before the next
  }
  first.unlock();
  for (auto& w : waiters) ASSERT_TRUE(block_on(join_task(w)).ok());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(SyncTest, AbandonedMutexWaitTakesNothing) {
  AsyncMutex mutex(rt_.executor());
  auto held = block_on(mutex_lock(mutex));
  auto waiter = spawn_task(rt_.executor(), [](AsyncMutex& m) -> Awaitable<void> {
    auto g = co_await mutex_lock(m);
    co_await sleep_for(1h);  // would keep the mutex forever if it got it
  }(mutex));
  std::this_thread::sleep_for(10ms);
  abort_task(waiter);
  // Joined before the unlock, so the cancelled wait is over by the time the mutex is released.
  EXPECT_FALSE(block_on(join_task(waiter)).ok());
  held.unlock();
  // The mutex is free again: the aborted waiter did not keep the token.
  auto again = block_on(mutex_lock(mutex));
  // Getting this far is the check; a mutex that was still held would leave the lock above waiting
  // forever.
  SUCCEED();
}

TEST_F(SyncTest, OwnedGuardReleasesFromAnotherThread) {
  AsyncMutex mutex(rt_.executor());
  auto guard = block_on(mutex_lock_owned(mutex));
  // The unlocking thread is neither the one that took the lock nor a runtime worker, which a
  // std::mutex would not allow.
  std::thread([g = std::move(guard)]() mutable { g.unlock(); }).join();
  auto again = block_on(mutex_lock(mutex));
  SUCCEED();
}

TEST_F(SyncTest, MutexExcludesUnderContention) {
  AsyncMutex mutex(rt_.executor());
  int counter = 0;  // guarded by the async mutex only
  std::vector<Task<void>> tasks;
  for (int i = 0; i < 16; ++i) {
    tasks.push_back(spawn_task(rt_.executor(), [](AsyncMutex& m, int& c) -> Awaitable<void> {
      for (int k = 0; k < 200; ++k) {
        auto g = co_await mutex_lock(m);
        int v = c;
        // Gives other tasks a chance to run between the read and the write. Without exclusion two
        // tasks could both read 7 and both write 8, and one increment would be lost.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        c = v + 1;
      }
    }(mutex, counter)));
  }
  for (auto& t : tasks) ASSERT_TRUE(block_on(join_task(t)).ok());
  EXPECT_EQ(counter, 16 * 200);
}

TEST(Semaphore, TryAcquireNeverWaitsAndPermitsComeBack) {
  AsyncSemaphore sem(1);
  auto p = semaphore_try_acquire(sem);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(semaphore_try_acquire(sem).has_value());
  std::thread([q = std::move(*p)]() mutable { q.release(); }).join();
  EXPECT_TRUE(semaphore_try_acquire(sem).has_value());
}

TEST(Rwlock, ReadersShareAndAWriterExcludesEveryone) {
  AsyncRwlock lock;
  auto r1 = rwlock_try_read(lock);
  auto r2 = rwlock_try_read(lock);
  ASSERT_TRUE(r1 && r2);
  EXPECT_FALSE(rwlock_try_write(lock).has_value());
  // One reader is left, so a writer must still be refused; only the second reset makes room for
  // it.
  r1.reset();
  EXPECT_FALSE(rwlock_try_write(lock).has_value());
  r2.reset();
  auto w = rwlock_try_write(lock);
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(rwlock_try_read(lock).has_value());
  EXPECT_FALSE(rwlock_try_write(lock).has_value());
  w.reset();
  EXPECT_TRUE(rwlock_try_read(lock).has_value());
}

TEST(Rwlock, RacingTryersNeverOverlapAWriter) {
  AsyncRwlock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Every fourth round is a write attempt, shifted by the thread index: thread 0 writes at i
        // = 0, 4, 8 and thread 1 at i = 3, 7, 11.
        if ((i + t) % 4 == 0) {
          if (auto w = rwlock_try_write(lock)) {
            // Each side raises its own count before it looks at the other's. The other way round,
            // a reader and a writer entering together could both see zero.
            if (writers.fetch_add(1) != 0 || readers.load() != 0) overlap = true;
            writers.fetch_sub(1);
          }
        } else if (auto r = rwlock_try_read(lock)) {
          readers.fetch_add(1);
          if (writers.load() != 0) overlap = true;
          readers.fetch_sub(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlap.load());
}

TEST_F(SyncTest, OneshotDeliversAValue) {
  auto [tx, rx] = oneshot_channel<std::string>(rt_.executor());
  // The send is over before receive is called, so the channel has to hold the value for a late
  // receiver. An empty result from send means that the value was accepted.
  std::thread([t = std::move(tx)]() mutable { EXPECT_FALSE(t.send("hello").has_value()); }).join();
  auto v = block_on(rx.receive());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, "hello");
}

TEST_F(SyncTest, OneshotClosesWhenTheSenderIsDroppedUnsent) {
  auto [tx, rx] = oneshot_channel<int>(rt_.executor());
  auto waiter = spawn_task(rt_.executor(), [](OneshotReceiver<int> r) -> Awaitable<std::optional<int>> {
    co_return co_await r.receive();
  }(std::move(rx)));
  std::this_thread::sleep_for(10ms);
  { auto dropped = std::move(tx); }
  auto r = block_on(join_task(waiter));
  // The task itself succeeds; the closed channel shows as an empty optional inside its result, not
  // as a join failure.
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
}

TEST_F(SyncTest, OneshotGivesTheValueBackWhenTheReceiverIsGone) {
  auto [tx, rx] = oneshot_channel<int>(rt_.executor());
  { auto dropped = std::move(rx); }
  auto back = tx.send(5);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, 5);
}

}  // namespace
}  // namespace lumenkiln::runtime
