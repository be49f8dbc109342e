#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <list>
#include <memory>
#include <mutex>

#include "runtime/async_runtime.hpp"

namespace lumenkiln::runtime::detail {

// A first-in, first-out queue of suspended waits that any thread may
// complete. The owner guards the queue with its own mutex and decides, under
// that mutex, whether a new wait completes at once or joins the queue. A
// cancelled wait leaves the queue and fails with operation_aborted; a wait
// that was already completed when the cancellation arrives keeps its result.
class WaiterQueue {
 public:
  // The suspended coroutine's completion handler, type-erased.
  struct Resume {
    virtual ~Resume() = default;
    virtual void operator()(boost::system::error_code ec) = 0;
  };
  template <class Handler>
  struct ResumeWith final : Resume {
    explicit ResumeWith(Handler h) : handler(std::move(h)) {}
    void operator()(boost::system::error_code ec) override { std::move(handler)(ec); }
    Handler handler;
  };
  struct Waiter {
    std::unique_ptr<Resume> handler;
    Executor executor;
    asio::cancellation_slot slot;
  };
  using WaiterPtr = std::shared_ptr<Waiter>;

  explicit WaiterQueue(std::mutex& owner_mutex) : mutex_(owner_mutex) {}
  WaiterQueue(const WaiterQueue&) = delete;
  WaiterQueue& operator=(const WaiterQueue&) = delete;

  // Suspends the calling coroutine. `ready_locked` runs under the owner's
  // mutex: when it returns true the wait completes at once, otherwise the
  // wait joins the queue until a wake.
  template <class Ready>
  Awaitable<void> wait(Ready ready_locked) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
        [self = this, &ready_locked](auto handler) { self->start(std::move(handler), ready_locked); }, asio::use_awaitable);
  }

  // Under the owner's mutex: takes the oldest waiter out of the queue, or
  // returns null. Complete it with complete() after releasing the mutex.
  WaiterPtr pop_locked() {
    if (waiters_.empty()) return nullptr;
    WaiterPtr w = std::move(waiters_.front());
    waiters_.pop_front();
    return w;
  }

  bool empty_locked() const { return waiters_.empty(); }

  // Resumes a waiter taken out of the queue, on its own executor.
  static void complete(WaiterPtr w, boost::system::error_code ec = {}) {
    Executor ex = w->executor;
    asio::post(ex, [w = std::move(w), ec]() mutable {
      if (w->slot.is_connected()) w->slot.clear();
      (*w->handler)(ec);
    });
  }

 private:
  template <class Handler, class Ready>
  void start(Handler handler, Ready& ready_locked) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto w = std::make_shared<Waiter>();
    w->executor = asio::get_associated_executor(handler);
    w->handler = std::make_unique<ResumeWith<Handler>>(std::move(handler));
    std::unique_lock lock(mutex_);
    if (ready_locked()) {
      lock.unlock();
      complete(std::move(w));
      return;
    }
    if (slot.is_connected()) {
      w->slot = slot;
      std::weak_ptr<Waiter> weak = w;
      slot.assign([this, weak](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        cancel(weak);
      });
    }
    waiters_.push_back(std::move(w));
  }

  void cancel(const std::weak_ptr<Waiter>& weak) {
    WaiterPtr w;
    {
      std::lock_guard lock(mutex_);
      auto target = weak.lock();
      for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (*it == target) {
          w = std::move(*it);
          waiters_.erase(it);
          break;
        }
      }
    }
    if (w) complete(std::move(w), asio::error::operation_aborted);
  }

  std::mutex& mutex_;
  std::list<WaiterPtr> waiters_;
};

}  // namespace lumenkiln::runtime::detail
