#pragma once

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/async_runtime.hpp"
#include "runtime/detail/wakeup.hpp"
#include "runtime/task.hpp"

namespace lumenkiln::runtime {

namespace detail {

template <class R>
struct BlockingState {
  std::mutex mutex;
  std::optional<JoinResult<R>> result;
  Wakeup done;
};

template <class R>
Awaitable<JoinResult<R>> await_blocking(std::shared_ptr<BlockingState<R>> state) {
  co_await state->done.wait();
  std::lock_guard lock(state->mutex);
  co_return std::move(*state->result);
}

}  // namespace detail

// Runs `fn` on the blocking pool and waits for its result; an exception
// inside `fn` becomes JoinError::Failed. If the waiting task is cancelled the
// job still runs to its end and its result is dropped.
//
// This is deliberately not a coroutine, and takes the job by reference: GCC 12
// destroys an argument passed by value inside a co_await expression twice, so
// the job is copied or moved to the pool here, before anything is awaited.
template <class F>
Awaitable<JoinResult<std::invoke_result_t<std::decay_t<F>&>>> run_blocking(BlockingPool& pool, F&& job) {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  auto state = std::make_shared<detail::BlockingState<R>>();
  pool.post([state, fn = std::decay_t<F>(std::forward<F>(job))]() mutable {
    std::optional<JoinResult<R>> r;
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        r.emplace(std::monostate{});
      } else {
        r.emplace(fn());
      }
    } catch (...) {
      r.emplace(JoinError::Failed);
    }
    {
      std::lock_guard lock(state->mutex);
      state->result = std::move(r);
    }
    state->done.close();
  });
  return detail::await_blocking<R>(std::move(state));
}

// Waits for `op` at most `limit`. On expiry `op` is cancelled (work it started
// on the blocking pool runs on, its result dropped) and the result is empty.
template <class T>
Awaitable<std::optional<T>> with_timeout(std::chrono::steady_clock::duration limit, Awaitable<T> op) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto r = co_await (std::move(op) || timer.async_wait(asio::use_awaitable));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return std::nullopt;
}

// The same for an operation without a result: true when it ended in time.
inline Awaitable<bool> with_timeout(std::chrono::steady_clock::duration limit, Awaitable<void> op) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto r = co_await (std::move(op) || timer.async_wait(asio::use_awaitable));
  co_return r.index() == 0;
}

}  // namespace lumenkiln::runtime
