/*
 * Runs one io_context on several worker threads beside a blocking pool, and at shutdown joins the
 * workers before stopping the pool.
 */
#include "runtime/async_runtime.hpp"

#include <algorithm>

namespace lumenkiln::runtime {
namespace {

unsigned worker_count(unsigned requested) {
  // An explicit count skips the clamp; 16 detected threads give 6, an undetectable count (0) gives
  // 2.
  if (requested != 0) return requested;
  return std::clamp(std::thread::hardware_concurrency(), 2U, 6U);
}

BlockingPool::Options blocking_options(const AsyncRuntime::Options& o) {
  BlockingPool::Options b;
  if (o.blocking_threads != 0) b.core_threads = o.blocking_threads;
  if (o.blocking_max_threads != 0) b.max_threads = o.blocking_max_threads;
  return b;
}

}  // namespace

AsyncRuntime::AsyncRuntime() : AsyncRuntime(Options{}) {}

AsyncRuntime::AsyncRuntime(Options options)
    : io_(static_cast<int>(worker_count(options.worker_threads))),
      work_(asio::make_work_guard(io_)),
      blocking_(blocking_options(options)) {
  const unsigned n = worker_count(options.worker_threads);
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    // The work guard keeps run() from returning while there is nothing to do.
    workers_.emplace_back([this] { io_.run(); });
  }
}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

void AsyncRuntime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  // Without this, run() would go on until all pending work had ended.
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  blocking_.stop();
  // Running jobs finish first, so a stuck one holds up shutdown.
  blocking_.join();
}

}  // namespace lumenkiln::runtime
