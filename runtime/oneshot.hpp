#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/async_runtime.hpp"
#include "runtime/detail/wakeup.hpp"

namespace lumenkiln::runtime {
namespace detail {
template <class T>
struct OneshotState {
  explicit OneshotState(const Executor& ex) : wakeup(ex) {}
  std::mutex mutex;
  std::optional<T> value;
  bool receiver_gone = false;
  Wakeup wakeup;  // closed once a value was sent or the sender was dropped
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&&) = delete;
  ~OneshotSender() {
    if (state_) state_->wakeup.close();
  }

  // Hands `value` to the receiver; gives it back when the receiver is gone.
  std::optional<T> send(T value) {
    auto s = std::exchange(state_, nullptr);
    {
      std::lock_guard lock(s->mutex);
      if (s->receiver_gone) return std::optional<T>(std::move(value));
      s->value.emplace(std::move(value));
    }
    s->wakeup.close();
    return std::nullopt;
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) = delete;
  ~OneshotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  // The value, or nothing when the sender was dropped without sending.
  Awaitable<std::optional<T>> receive() {
    co_await state_->wakeup.wait();
    std::lock_guard lock(state_->mutex);
    co_return std::exchange(state_->value, std::nullopt);
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot_channel(const Executor& ex) {
  auto s = std::make_shared<detail::OneshotState<T>>(ex);
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace lumenkiln::runtime
