#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "runtime/async_runtime.hpp"
#include "runtime/detail/waiter_queue.hpp"

namespace lumenkiln::runtime {

class MutexGuard;
class AsyncMutex;
Awaitable<MutexGuard> mutex_lock(const AsyncMutex& mutex);

// An asynchronous mutex that guards no data of its own. Waiters are served
// first come, first served; a wait can be abandoned (cancelled) at no cost.
class AsyncMutex {
 public:
  explicit AsyncMutex(const Executor& /*unused*/ = {}) : inner_(std::make_shared<Inner>()) {}

 private:
  // Unlocking hands the mutex straight to the oldest waiter, so it stays
  // locked across the hand-over and no newcomer can overtake the queue.
  struct Inner {
    Inner() : queue(mutex) {}
    void unlock() {
      detail::WaiterQueue::WaiterPtr next;
      {
        std::lock_guard lock(mutex);
        next = queue.pop_locked();
        if (!next) locked = false;
      }
      if (next) detail::WaiterQueue::complete(std::move(next));
    }
    std::mutex mutex;
    bool locked = false;
    detail::WaiterQueue queue;
  };
  friend class MutexGuard;
  friend Awaitable<MutexGuard> mutex_lock(const AsyncMutex& mutex);
  std::shared_ptr<Inner> inner_;
};

// An owned hold of an AsyncMutex: it keeps the mutex alive, may move into
// another task and unlocks from any thread when dropped.
class MutexGuard {
 public:
  MutexGuard(MutexGuard&& other) noexcept : inner_(std::exchange(other.inner_, nullptr)) {}
  MutexGuard& operator=(MutexGuard&& other) noexcept {
    if (this != &other) {
      unlock();
      inner_ = std::exchange(other.inner_, nullptr);
    }
    return *this;
  }
  ~MutexGuard() { unlock(); }

  void unlock() {
    if (auto inner = std::exchange(inner_, nullptr)) inner->unlock();
  }

 private:
  friend Awaitable<MutexGuard> mutex_lock(const AsyncMutex& mutex);
  explicit MutexGuard(std::shared_ptr<AsyncMutex::Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<AsyncMutex::Inner> inner_;
};

// Waits for the mutex. A cancelled wait throws operation_aborted and takes
// nothing; a wait that was handed the mutex just as it was cancelled returns
// the guard, which the cancelled task then drops at its next suspension.
inline Awaitable<MutexGuard> mutex_lock(const AsyncMutex& mutex) {
  auto inner = mutex.inner_;
  co_await inner->queue.wait([&inner] {
    if (inner->locked) return false;
    inner->locked = true;
    return true;
  });
  co_return MutexGuard(std::move(inner));
}

// The guard of mutex_lock is already owned; this name says so where the guard
// is meant to move into another task.
inline Awaitable<MutexGuard> mutex_lock_owned(const AsyncMutex& mutex) { return mutex_lock(mutex); }

}  // namespace lumenkiln::runtime
