#pragma once

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumenkiln::runtime {

// The pool that runs blocking work (file system, interface enumeration,
// installers) away from the runtime's workers.
//
// A job may block for as long as the system makes it: a folder check on a
// dead network mount can sit in the kernel for minutes. So the pool does not
// have a fixed size. Jobs go to an idle thread at once; when every thread is
// busy they queue, as in any pool. Once the oldest queued job has waited
// `grow_after`, the pool starts another thread for it, up to `max_threads`,
// when there are fewer threads than processors (`cpu_threads`), or when
// fewer than `core_threads` threads are not stuck: a thread whose job has
// run for `grow_after` counts as stuck. So a burst of short jobs (listings)
// may use every processor, but no more, since more threads than processors
// would not get that work done sooner, while stuck threads are replaced
// however many there are. A thread that has had
// nothing to do for `idle_retire` ends, down to the `core_threads` that
// always run. So stuck jobs cost the threads they sit on, and the jobs
// behind them about `grow_after` of delay, while the busy path costs what a
// fixed pool costs.
//
// An idle thread is handed its next job directly, the most recently idle one
// first, which keeps the busy set small and lets the rest retire.
class BlockingPool : public boost::asio::execution_context {
 public:
  struct Options {
    unsigned core_threads = 4;
    unsigned max_threads = 512;
    std::chrono::steady_clock::duration grow_after = std::chrono::milliseconds(10);
    std::chrono::steady_clock::duration idle_retire = std::chrono::seconds(10);
    unsigned cpu_threads = 0;  // 0: the processors of this machine
  };

  class executor_type;

  explicit BlockingPool(Options options);
  ~BlockingPool();

  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  executor_type get_executor() noexcept;

  // Runs `job` on a pool thread. After stop() the job is dropped unrun.
  template <class F>
  void post(F&& job) {
    submit(Job(std::forward<F>(job)));
  }

  // Jobs not yet started are dropped; running jobs finish, then their
  // threads end. Idempotent.
  void stop();

  // Waits until every thread of the pool has ended; call after stop().
  void join();

  // Threads running now (idle ones included), and the most there can be.
  unsigned thread_count() const;
  unsigned max_threads() const noexcept { return options_.max_threads; }

 private:
  // A move-only job (run_blocking's jobs and their results need not be
  // copyable).
  class Job {
   public:
    Job() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Job>>>
    explicit Job(F&& f) : body_(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(f))) {}
    explicit operator bool() const noexcept { return body_ != nullptr; }
    void operator()() { body_->run(); }

   private:
    struct Base {
      virtual ~Base() = default;
      virtual void run() = 0;
    };
    template <class F>
    struct Body final : Base {
      explicit Body(F&& f) : fn(std::move(f)) {}
      explicit Body(const F& f) : fn(f) {}
      void run() override { fn(); }
      F fn;
    };
    std::unique_ptr<Base> body_;
  };

  // One thread and its hand-over slot.
  struct Worker : std::enable_shared_from_this<Worker> {
    std::thread thread;
    std::condition_variable wake;
    Job handed;  // set by submit() while the worker is idle
    bool retired = false;
    // Whether it runs a job now, and since when.
    bool busy = false;
    std::chrono::steady_clock::time_point busy_since;
  };

  struct Queued {
    Job job;
    std::chrono::steady_clock::time_point since;
  };

  void submit(Job job);
  void run_worker(Worker* self);
  void supervise();
  void start_worker_locked(Job first);
  unsigned progressing_locked(std::chrono::steady_clock::time_point now) const;
  void reap_retired_locked();

  const Options options_;
  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Worker>> workers_;  // every thread not yet joined
  std::vector<std::shared_ptr<Worker>> idle_;    // waiting for a job, most recent last
  std::deque<Queued> queue_;                     // only while no thread is idle
  unsigned running_ = 0;                         // threads started and not retired
  bool stopped_ = false;
  // Watches the queue for a job that waits too long; sleeps while the pool
  // is quiet.
  std::condition_variable supervise_;
  bool supervisor_asleep_ = false;
  std::thread supervisor_;
};

// The pool's executor, so that asio::post and the like accept the pool.
class BlockingPool::executor_type {
 public:
  explicit executor_type(BlockingPool& pool) noexcept : pool_(&pool) {}

  template <class F>
  void execute(F&& f) const {
    pool_->post(std::forward<F>(f));
  }

  BlockingPool& query(boost::asio::execution::context_t /*unused*/) const noexcept { return *pool_; }
  static constexpr boost::asio::execution::blocking_t::never_t query(
      boost::asio::execution::blocking_t /*unused*/) noexcept {
    return boost::asio::execution::blocking.never;
  }
  executor_type require(boost::asio::execution::blocking_t::never_t /*unused*/) const noexcept { return *this; }

  friend bool operator==(const executor_type& a, const executor_type& b) noexcept { return a.pool_ == b.pool_; }
  friend bool operator!=(const executor_type& a, const executor_type& b) noexcept { return a.pool_ != b.pool_; }

 private:
  BlockingPool* pool_;
};

inline BlockingPool::executor_type BlockingPool::get_executor() noexcept { return executor_type(*this); }

}  // namespace lumenkiln::runtime
