#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <thread>
#include <vector>

#include "runtime/blocking_pool.hpp"

namespace lumenkiln::runtime {

namespace asio = boost::asio;
using Executor = asio::any_io_executor;
template <class T = void>
using Awaitable = asio::awaitable<T>;

// The process's asynchronous runtime: worker threads that run tasks on one
// io_context, and a separate pool for blocking work (file system, interface
// enumeration, installers) so that no worker thread ever blocks on it. That
// pool grows while its jobs are stuck (see BlockingPool).
class AsyncRuntime {
 public:
  struct Options {
    // The defaults measured best for the preview servers: more threads
    // contend for the runtime's queues and wake each other up more often
    // than they help, even on a machine with many more cores.
    unsigned worker_threads = 0;    // 0: one per hardware thread, at least 2, at most 6
    unsigned blocking_threads = 0;  // 0: four, the blocking pool's threads that always run
    unsigned blocking_max_threads = 0;  // 0: 512, the most the blocking pool grows to
  };

  AsyncRuntime();
  explicit AsyncRuntime(Options options);
  ~AsyncRuntime();

  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  Executor executor() { return io_.get_executor(); }
  BlockingPool& blocking_pool() { return blocking_; }

  // Stops the workers and the blocking pool and joins their threads. Tasks
  // still suspended are destroyed with the io_context. Idempotent.
  void shutdown();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  BlockingPool blocking_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

}  // namespace lumenkiln::runtime
