#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/async_runtime.hpp"
#include "runtime/detail/wakeup.hpp"

namespace lumenkiln::runtime {

// Why a task produced no value.
enum class JoinError {
  Failed,   // the task ended in an unhandled exception
  Aborted,  // the task was aborted before it completed
};

template <class T>
class JoinResult {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  JoinResult(Value v) : v_(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  JoinResult(JoinError e) : v_(e) {}          // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  Value& value() { return std::get<0>(v_); }
  const Value& value() const { return std::get<0>(v_); }
  JoinError error() const { return std::get<1>(v_); }

 private:
  std::variant<Value, JoinError> v_;
};

namespace detail {

template <class T>
struct TaskState {
  explicit TaskState(const Executor& ex) : strand(asio::make_strand(ex)), finished(ex) {}

  asio::strand<Executor> strand;
  asio::cancellation_signal signal;  // touched only on the strand
  std::atomic<bool> done{false};
  std::atomic<bool> abort_requested{false};
  std::mutex mutex;
  std::optional<JoinResult<T>> result;  // guarded by mutex; set once
  Wakeup finished;                      // closed when the task has ended
  std::function<void()> on_done;        // set before the spawn; called once, last
  std::optional<typename JoinResult<T>::Value> pending;  // the body's value, on the strand

  void complete(JoinResult<T> r) {
    {
      std::lock_guard lock(mutex);
      result.emplace(std::move(r));
    }
    done.store(true, std::memory_order_release);
    finished.close();
    if (on_done) std::exchange(on_done, nullptr)();
  }

  JoinError error_of(const std::exception_ptr&) const {
    return abort_requested.load() ? JoinError::Aborted : JoinError::Failed;
  }
};

}  // namespace detail

// Handle of a spawned task. Dropping the handle detaches the task; it runs on.
template <class T = void>
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}

  bool valid() const { return state_ != nullptr; }

  // True once the task has completed, failed or been aborted; its locals
  // have been destroyed by then.
  bool finished() const { return state_->done.load(std::memory_order_acquire); }

  // Terminal cancellation: the task ends at its next suspension point.
  void abort() const {
    state_->abort_requested.store(true);
    asio::post(state_->strand, [s = state_] { s->signal.emit(asio::cancellation_type::terminal); });
  }

  // Waits for the end of the task. Abandoning the wait leaves the task alone.
  Awaitable<JoinResult<T>> join() const {
    auto s = state_;
    if (!s->done.load(std::memory_order_acquire)) co_await s->finished.wait();
    std::lock_guard lock(s->mutex);
    co_return *s->result;
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `work` as a task of its own on `ex`. Each task runs on a strand of
// its own, so it never runs on two threads at once. `on_done`, when given, is
// called once the task has ended, on whichever thread ended it.
namespace detail {
// Runs the task's body and keeps its value until the body's frame is gone.
template <class T>
Awaitable<void> run_task_body(std::shared_ptr<TaskState<T>> state, Awaitable<T> work) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(work);
    state->pending.emplace(std::monostate{});
  } else {
    state->pending.emplace(co_await std::move(work));
  }
}
}  // namespace detail

template <class T>
Task<T> spawn_task(const Executor& ex, Awaitable<T> work, std::function<void()> on_done = nullptr) {
  auto state = std::make_shared<detail::TaskState<T>>(ex);
  state->on_done = std::move(on_done);
  auto slot = state->signal.slot();
  asio::co_spawn(state->strand, detail::run_task_body(state, std::move(work)),
                 asio::bind_cancellation_slot(slot, [state](std::exception_ptr e) {
                   if (e || !state->pending) {
                     state->complete(state->error_of(e));
                   } else {
                     state->complete(std::move(*state->pending));
                   }
                 }));
  return Task<T>(std::move(state));
}

template <class T>
void detach_task(Task<T>&& task) {
  Task<T> dropped(std::move(task));
}

template <class T>
Awaitable<JoinResult<T>> join_task(const Task<T>& task) {
  return task.join();
}

template <class T>
void abort_task(const Task<T>& task) {
  task.abort();
}

template <class T>
bool task_finished(const Task<T>& task) {
  return task.finished();
}

}  // namespace lumenkiln::runtime
