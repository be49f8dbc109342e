#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/async_runtime.hpp"
#include "runtime/detail/wakeup.hpp"
#include "runtime/task.hpp"

namespace lumenkiln::runtime {

// A set of tasks owned by one task. Finished tasks stay in the set, and count
// in size(), until next_finished() collects them. Dropping the set aborts the
// tasks still in it.
class TaskSet {
 public:
  explicit TaskSet(const Executor& ex) : ex_(ex), inner_(std::make_shared<Inner>(ex)) {}
  ~TaskSet() { abort_all(); }

  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  void spawn(Awaitable<void> work) {
    std::lock_guard lock(inner_->mutex);
    const std::uint64_t id = inner_->next_id++;
    std::weak_ptr<Inner> weak = inner_;
    inner_->tasks.emplace(id, spawn_task(ex_, std::move(work), [weak, id] {
                            if (auto inner = weak.lock()) inner->mark_finished(id);
                          }));
  }

  std::size_t size() const {
    std::lock_guard lock(inner_->mutex);
    return inner_->tasks.size();
  }
  bool empty() const { return size() == 0; }

  // Removes one finished task, waiting for one to finish if none has. The set
  // must not be empty, or the wait never ends.
  Awaitable<void> next_finished() {
    for (;;) {
      if (try_collect_finished()) co_return;
      co_await inner_->wakeup.wait();
    }
  }

  // Removes one finished task if there is one.
  bool try_collect_finished() {
    std::lock_guard lock(inner_->mutex);
    if (inner_->finished.empty()) return false;
    inner_->tasks.erase(inner_->finished.front());
    inner_->finished.pop_front();
    return true;
  }

  void abort_all() {
    std::lock_guard lock(inner_->mutex);
    for (auto& [id, task] : inner_->tasks) task.abort();
  }

  // Waits until every task has finished and been removed.
  Awaitable<void> drain() {
    while (!empty()) co_await next_finished();
  }

 private:
  struct Inner {
    explicit Inner(const Executor& ex) : wakeup(ex) {}
    void mark_finished(std::uint64_t id) {
      {
        std::lock_guard lock(mutex);
        finished.push_back(id);
      }
      wakeup.notify();
    }
    mutable std::mutex mutex;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, Task<void>> tasks;
    std::deque<std::uint64_t> finished;
    detail::Wakeup wakeup;
  };

  Executor ex_;
  std::shared_ptr<Inner> inner_;
};

}  // namespace lumenkiln::runtime
