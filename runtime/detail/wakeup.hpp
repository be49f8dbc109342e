#pragma once

#include <mutex>
#include <vector>

#include "runtime/async_runtime.hpp"
#include "runtime/detail/waiter_queue.hpp"

namespace lumenkiln::runtime::detail {

// A thread-safe, cancellable wake-up signal. A notify while nobody waits is
// kept, so a waiter that checks its condition and then waits cannot miss a
// wake-up. Closing it wakes every waiter at once, for good.
class Wakeup {
 public:
  explicit Wakeup(const Executor& /*unused*/ = {}) : queue_(mutex_) {}

  void notify() {
    WaiterQueue::WaiterPtr w;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      w = queue_.pop_locked();
      if (!w) signaled_ = true;
    }
    if (w) WaiterQueue::complete(std::move(w));
  }

  void close() {
    std::vector<WaiterQueue::WaiterPtr> all;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      while (auto w = queue_.pop_locked()) all.push_back(std::move(w));
    }
    for (auto& w : all) WaiterQueue::complete(std::move(w));
  }

  // Completes on a notify or once closed. A cancelled wait throws
  // operation_aborted, which ends the waiting task.
  Awaitable<void> wait() {
    return queue_.wait([this] {
      if (closed_) return true;
      if (!signaled_) return false;
      signaled_ = false;
      return true;
    });
  }

 private:
  std::mutex mutex_;
  bool signaled_ = false;
  bool closed_ = false;
  WaiterQueue queue_;
};

}  // namespace lumenkiln::runtime::detail
