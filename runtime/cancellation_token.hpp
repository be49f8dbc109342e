#pragma once

#include <atomic>
#include <memory>

#include "runtime/async_runtime.hpp"
#include "runtime/detail/wakeup.hpp"

namespace lumenkiln::runtime {

// A cancellation flag that tasks can wait on. Copies share one flag; firing
// it wakes every waiter, and firing it again changes nothing.
class CancellationToken {
 public:
  explicit CancellationToken(const Executor& ex) : state_(std::make_shared<State>(ex)) {}

  void cancel() const {
    if (!state_->fired.exchange(true)) state_->wakeup.close();
  }
  bool is_cancelled() const { return state_->fired.load(); }

  // Completes once the token has been fired.
  Awaitable<void> cancelled() const {
    auto s = state_;
    if (!s->fired.load()) co_await s->wakeup.wait();
  }

 private:
  struct State {
    explicit State(const Executor& ex) : wakeup(ex) {}
    std::atomic<bool> fired{false};
    detail::Wakeup wakeup;
  };
  std::shared_ptr<State> state_;
};

}  // namespace lumenkiln::runtime
