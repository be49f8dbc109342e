#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "runtime/blocking.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::runtime {
namespace {

using namespace std::chrono_literals;

// Jobs that block until the test lets them go, like folder checks stuck on a
// dead mount.
class HeldJobs {
 public:
  ~HeldJobs() { release(); }
  void hold(BlockingPool& pool, int n) {
    for (int i = 0; i < n; ++i) {
      boost::asio::post(pool, [this, gate = gate_] {
        ++entered_;
        gate.wait();
      });
    }
  }
  bool wait_entered(int n) {
    for (int i = 0; i < 2000 && entered_.load() < n; ++i) std::this_thread::sleep_for(1ms);
    return entered_.load() >= n;
  }
  int entered() const { return entered_.load(); }
  void release() {
    if (!released_) open_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> open_;
  std::shared_future<void> gate_ = open_.get_future().share();
  std::atomic<int> entered_{0};
  bool released_ = false;
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BlockingPoolTest, BlockedJobsBeyondTheCoreDoNotHoldUpTheNextJob) {
  AsyncRuntime rt(AsyncRuntime::Options{2, 2});
  HeldJobs held;
  held.hold(rt.blocking_pool(), 6);
  ASSERT_TRUE(held.wait_entered(6));  // each got a thread of its own

  auto r = wait_on_future(rt.executor(), with_timeout(5s, run_blocking(rt.blocking_pool(), [] { return 7; })));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value(), 7);
  EXPECT_GE(rt.blocking_pool().thread_count(), 7U);
}

// Two processors: stuck threads are replaced all the same, while a burst of
// short jobs waits for the two threads instead of growing the pool.
TEST(BlockingPoolTest, StuckThreadsAreReplacedBeyondTheProcessors) {
  BlockingPool pool(BlockingPool::Options{2, 64, 1ms, 10s, 2});
  HeldJobs held;
  held.hold(pool, 6);
  ASSERT_TRUE(held.wait_entered(6));
  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_GE(pool.thread_count(), 7U);
}

TEST(BlockingPoolTest, ShortJobsUseNoMoreThreadsThanTheProcessors) {
  BlockingPool pool(BlockingPool::Options{2, 64, 100ms, 10s, 2});
  std::atomic<int> done{0};
  // Some 500 ms of work for two threads: every queued job waits far longer
  // than the growth delay, but no job runs that long.
  for (int i = 0; i < 1000; ++i) {
    pool.post([&done] {
      std::this_thread::sleep_for(1ms);
      ++done;
    });
  }
  EXPECT_TRUE(wait_until([&] { return done.load() == 1000; }, 20s));
  EXPECT_LE(pool.thread_count(), 3U);
}

TEST(BlockingPoolTest, AtTheCapJobsWaitForAThread) {
  BlockingPool pool(BlockingPool::Options{1, 3, 1ms, 10s});
  HeldJobs held;
  held.hold(pool, 3);
  ASSERT_TRUE(held.wait_entered(3));
  std::mutex m;
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) {
    pool.post([&, i] {
      std::lock_guard lock(m);
      ran.push_back(i);
    });
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pool.thread_count(), 3U);
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(ran.empty());
  }
  held.release();
  ASSERT_TRUE(wait_until(
      [&] {
        std::lock_guard lock(m);
        return ran.size() == 3;
      },
      5s));
  EXPECT_EQ(pool.thread_count(), 3U);
}

TEST(BlockingPoolTest, IdleThreadsRetireDownToTheCore) {
  BlockingPool pool(BlockingPool::Options{2, 64, 1ms, 50ms});
  EXPECT_EQ(pool.thread_count(), 2U);
  {
    HeldJobs held;
    held.hold(pool, 10);
    ASSERT_TRUE(held.wait_entered(10));
    // Ten at least; on a loaded machine the core threads may not yet wait
    // for work when the jobs queue, and then each job gets a thread.
    EXPECT_GE(pool.thread_count(), 10U);
    EXPECT_LE(pool.thread_count(), 12U);
  }
  EXPECT_TRUE(wait_until([&] { return pool.thread_count() == 2; }, 5s)) << pool.thread_count();
  // The core keeps serving, and the pool grows again when it must.
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) pool.post([&done] { ++done; });
  EXPECT_TRUE(wait_until([&] { return done.load() == 20; }, 5s));
  HeldJobs again;
  again.hold(pool, 5);
  EXPECT_TRUE(again.wait_entered(5));
}

TEST(BlockingPoolTest, StopLetsRunningJobsFinishAndDropsThoseNotStarted) {
  auto pool = std::make_unique<BlockingPool>(BlockingPool::Options{1, 1, 1ms, 10s});
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<bool> first_done{false};
  std::atomic<bool> second_ran{false};
  std::atomic<bool> entered{false};
  pool->post([&, gate] {
    entered = true;
    gate.wait();
    first_done = true;
  });
  pool->post([&] { second_ran = true; });
  ASSERT_TRUE(wait_until([&] { return entered.load(); }, 5s));
  pool->stop();
  pool->post([&] { second_ran = true; });
  open.set_value();
  pool->join();
  EXPECT_TRUE(first_done.load());
  EXPECT_FALSE(second_ran.load());
}

// Many posters at once, with threads growing and retiring under them: every
// job runs exactly once.
TEST(BlockingPoolTest, JobsFromManyThreadsRunExactlyOnce) {
  BlockingPool pool(BlockingPool::Options{2, 16, 1ms, 1ms});
  constexpr int kPosters = 8;
  constexpr int kJobs = 2000;
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&pool, &done, p] {
      for (int i = 0; i < kJobs; ++i) {
        pool.post([&done, slow = (i % 97 == p)] {
          if (slow) std::this_thread::sleep_for(2ms);
          ++done;
        });
      }
    });
  }
  for (auto& t : posters) t.join();
  EXPECT_TRUE(wait_until([&] { return done.load() == kPosters * kJobs; }, 20s)) << done.load();
  EXPECT_LE(pool.thread_count(), 16U);
}

}  // namespace
}  // namespace lumenkiln::runtime
