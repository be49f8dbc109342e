#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/gtk/main_thread_control.hpp"

namespace lumenkiln::shell::gtk {
namespace {

struct Dispatch {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;  // guarded by mutex
  bool open = false;                        // guarded by mutex
  bool scheduled = false;                   // guarded by mutex: a drain source is attached
  std::atomic<std::thread::id> main_thread{};
};

Dispatch& dispatch() {
  // Never destroyed: worker threads may still post while the process ends.
  static auto* d = new Dispatch;
  return *d;
}

gboolean drain_cb(gpointer) {
  auto& d = dispatch();
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(d.mutex);
    jobs.swap(d.queue);
    d.scheduled = false;
  }
  for (auto& job : jobs) {
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lumenkiln: a main-thread job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "lumenkiln: a main-thread job failed\n");
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

bool post_to_main(std::function<void()> job) {
  auto& d = dispatch();
  std::function<void()> refused;
  {
    std::lock_guard lock(d.mutex);
    if (!d.open) {
      refused = std::move(job);
    } else {
      d.queue.push_back(std::move(job));
      if (!d.scheduled) {
        d.scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, nullptr, nullptr);
      }
      return true;
    }
  }
  // `refused` is destroyed here, outside the lock.
  return false;
}

bool on_main_thread() { return dispatch().main_thread.load() == std::this_thread::get_id(); }

void open_main_dispatch() {
  auto& d = dispatch();
  d.main_thread.store(std::this_thread::get_id());
  std::lock_guard lock(d.mutex);
  d.open = true;
}

void close_main_dispatch() {
  auto& d = dispatch();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(d.mutex);
    d.open = false;
    dropped.swap(d.queue);
  }
  // A drain source already attached finds the queue empty.
  dropped.clear();
}

}  // namespace lumenkiln::shell::gtk
