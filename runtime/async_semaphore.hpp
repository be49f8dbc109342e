#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace lumenkiln::runtime {

class SemaphorePermit;
class AsyncSemaphore;
std::optional<SemaphorePermit> semaphore_try_acquire_many(const AsyncSemaphore&, std::size_t);

// A counting semaphore that is only ever tried, never waited on. Permits are
// owned: they keep the semaphore alive and give their share back from any
// thread when dropped.
class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(std::size_t permits)
      : state_(std::make_shared<State>(permits)) {}

  std::size_t available() const { return state_->permits.load(); }

 private:
  struct State {
    explicit State(std::size_t n) : permits(n) {}
    std::atomic<std::size_t> permits;
  };
  friend class SemaphorePermit;
  friend std::optional<SemaphorePermit> semaphore_try_acquire_many(const AsyncSemaphore&, std::size_t);
  std::shared_ptr<State> state_;
};

class SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)), count_(other.count_) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::exchange(other.state_, nullptr);
      count_ = other.count_;
    }
    return *this;
  }
  ~SemaphorePermit() { release(); }

  void release() {
    if (auto s = std::exchange(state_, nullptr)) s->permits.fetch_add(count_);
  }

 private:
  friend std::optional<SemaphorePermit> semaphore_try_acquire_many(const AsyncSemaphore&, std::size_t);
  SemaphorePermit(std::shared_ptr<AsyncSemaphore::State> s, std::size_t n) : state_(std::move(s)), count_(n) {}
  std::shared_ptr<AsyncSemaphore::State> state_;
  std::size_t count_;
};

// Takes `n` permits at once, or none when fewer are free.
inline std::optional<SemaphorePermit> semaphore_try_acquire_many(const AsyncSemaphore& sem, std::size_t n) {
  auto& permits = sem.state_->permits;
  std::size_t have = permits.load();
  while (have >= n) {
    if (permits.compare_exchange_weak(have, have - n)) return SemaphorePermit(sem.state_, n);
  }
  return std::nullopt;
}

inline std::optional<SemaphorePermit> semaphore_try_acquire(const AsyncSemaphore& sem) {
  return semaphore_try_acquire_many(sem, 1);
}

// A read/write lock of no data that is only ever tried: a read hold takes one
// of its shares, a write hold takes all of them.
class AsyncRwlock {
 public:
  static constexpr std::size_t MAX_READERS = 536'870'911;
  AsyncRwlock() : shares_(MAX_READERS) {}

 private:
  friend std::optional<SemaphorePermit> rwlock_try_read(const AsyncRwlock&);
  friend std::optional<SemaphorePermit> rwlock_try_write(const AsyncRwlock&);
  AsyncSemaphore shares_;
};

using RwlockReadGuard = SemaphorePermit;
using RwlockWriteGuard = SemaphorePermit;

inline std::optional<RwlockReadGuard> rwlock_try_read(const AsyncRwlock& lock) {
  return semaphore_try_acquire_many(lock.shares_, 1);
}
inline std::optional<RwlockWriteGuard> rwlock_try_write(const AsyncRwlock& lock) {
  return semaphore_try_acquire_many(lock.shares_, AsyncRwlock::MAX_READERS);
}

}  // namespace lumenkiln::runtime
