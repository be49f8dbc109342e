#include "runtime/blocking_pool.hpp"

#include <signal.h>

#include <algorithm>
#include <system_error>

namespace lumenkiln::runtime {
namespace {

BlockingPool::Options checked(BlockingPool::Options o) {
  o.core_threads = std::max(o.core_threads, 1U);
  o.max_threads = std::max(o.max_threads, o.core_threads);
  if (o.cpu_threads == 0) o.cpu_threads = std::max(std::thread::hardware_concurrency(), 1U);
  return o;
}

// Pool threads take no signals, as the threads of asio's own pools do: a
// signal meant for the program is never delivered to a thread stuck in a
// blocking call.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_{};
};

}  // namespace

// While the queue is empty the supervisor looks again this many times, one
// `grow_after` apart, before it sleeps until a job queues: a busy pool does
// not have to wake it for every job, and a quiet one does not wake it at all.
constexpr unsigned kQuietChecksBeforeSleep = 100;

BlockingPool::BlockingPool(Options options) : options_(checked(options)) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < options_.core_threads; ++i) start_worker_locked(Job{});
  SignalsBlocked blocked;
  supervisor_ = std::thread([this] { supervise(); });
}

BlockingPool::~BlockingPool() {
  stop();
  join();
}

void BlockingPool::submit(Job job) {
  std::unique_lock lock(mutex_);
  if (stopped_) return;
  if (!idle_.empty()) {
    // Our share keeps the worker's wake-up alive even if, once the lock is
    // released, it runs the job, retires and is reaped before the notify.
    std::shared_ptr<Worker> w = std::move(idle_.back());
    idle_.pop_back();
    w->handed = std::move(job);
    lock.unlock();
    w->wake.notify_one();
    return;
  }
  // Every thread is busy: the first to finish takes it, or the supervisor
  // starts a thread for it.
  const bool was_empty = queue_.empty();
  queue_.push_back(Queued{std::move(job), std::chrono::steady_clock::now()});
  if (was_empty && supervisor_asleep_) supervise_.notify_one();
}

void BlockingPool::supervise() {
  std::unique_lock lock(mutex_);
  unsigned quiet = 0;
  while (!stopped_) {
    if (queue_.empty()) {
      if (quiet < kQuietChecksBeforeSleep) {
        ++quiet;
        supervise_.wait_for(lock, options_.grow_after);
        continue;
      }
      supervisor_asleep_ = true;
      supervise_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
      supervisor_asleep_ = false;
    }
    quiet = 0;
    if (stopped_ || queue_.empty()) continue;
    const auto now = std::chrono::steady_clock::now();
    const auto due = queue_.front().since + options_.grow_after;
    if (now < due) {
      supervise_.wait_until(lock, due);
    } else if (running_ < options_.max_threads &&
               (running_ < options_.cpu_threads || progressing_locked(now) < options_.core_threads)) {
      // The oldest job has waited `grow_after`, and a processor is free for
      // another thread or the threads are stuck.
      Job job = std::move(queue_.front().job);
      queue_.pop_front();
      start_worker_locked(std::move(job));
    } else {
      supervise_.wait_for(lock, options_.grow_after);
    }
  }
}

void BlockingPool::start_worker_locked(Job first) {
  reap_retired_locked();
  auto worker = std::make_shared<Worker>();
  Worker* w = worker.get();
  w->handed = std::move(first);
  try {
    SignalsBlocked blocked;
    w->thread = std::thread([this, w] { run_worker(w); });
  } catch (const std::system_error&) {
    // No thread to be had now: the job waits for a running one, or for the
    // supervisor's next try `grow_after` later.
    if (w->handed) queue_.push_front(Queued{std::move(w->handed), std::chrono::steady_clock::now()});
    return;
  }
  workers_.push_back(std::move(worker));
  ++running_;
}

unsigned BlockingPool::progressing_locked(std::chrono::steady_clock::time_point now) const {
  unsigned progressing = 0;
  for (const auto& w : workers_) {
    if (w->retired) continue;
    if (!w->busy || now - w->busy_since < options_.grow_after) ++progressing;
  }
  return progressing;
}

void BlockingPool::reap_retired_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->retired) {
      // It has left run_worker and released the lock for good; only its exit
      // remains.
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void BlockingPool::run_worker(Worker* self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Job job;
    if (stopped_) {
      Job dropped = std::move(self->handed);
      lock.unlock();
      return;
    }
    if (self->handed) {
      job = std::move(self->handed);
    } else if (!queue_.empty()) {
      job = std::move(queue_.front().job);
      queue_.pop_front();
    } else {
      idle_.push_back(self->shared_from_this());
      const auto woken_up = [&] { return static_cast<bool>(self->handed) || stopped_; };
      // A thread of the core waits without a time limit, so an idle pool
      // wakes nobody.
      bool woken = true;
      if (running_ > options_.core_threads) {
        woken = self->wake.wait_for(lock, options_.idle_retire, woken_up);
      } else {
        self->wake.wait(lock, woken_up);
      }
      if (!woken) {
        // Still listed as idle: nobody handed it a job.
        std::erase_if(idle_, [self](const std::shared_ptr<Worker>& w) { return w.get() == self; });
        if (running_ > options_.core_threads) {
          --running_;
          self->retired = true;
          return;
        }
      }
      continue;
    }
    self->busy = true;
    self->busy_since = std::chrono::steady_clock::now();
    lock.unlock();
    job();
    job = Job{};  // the job's captures go before the lock is taken again
    lock.lock();
    self->busy = false;
  }
}

void BlockingPool::stop() {
  std::deque<Queued> dropped;
  std::unique_lock lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  dropped.swap(queue_);
  for (const auto& w : idle_) w->wake.notify_one();
  idle_.clear();
  supervise_.notify_one();
  lock.unlock();
}

void BlockingPool::join() {
  std::list<std::shared_ptr<Worker>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (auto& w : all) {
    if (w->thread.joinable()) w->thread.join();
  }
  if (supervisor_.joinable()) supervisor_.join();
}

unsigned BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace lumenkiln::runtime
