/*
 * Starts the workers that all run one io_context, and on shutdown joins them before the blocking
 * pool is stopped.
 */
#include "runtime/async_runtime.hpp"

#include <algorithm>

namespace lumenkiln::runtime {
namespace {

unsigned worker_count(unsigned requested) {
  if (requested != 0) return requested;
  // hardware_concurrency() may return 0 when unknown, which becomes 2; 16 becomes 6.
  return std::clamp(std::thread::hardware_concurrency(), 2U, 6U);
}

unsigned blocking_count(unsigned requested) { return requested != 0 ? requested : 4U; }

}  // namespace

AsyncRuntime::AsyncRuntime() : AsyncRuntime(Options{}) {}

AsyncRuntime::AsyncRuntime(Options options)
    : io_(static_cast<int>(worker_count(options.worker_threads))),
      work_(asio::make_work_guard(io_)),
      blocking_(blocking_count(options.blocking_threads)) {
  const unsigned n = worker_count(options.worker_threads);
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    // work_ already holds the context open, so run() does not return while idle.
    workers_.emplace_back([this] { io_.run(); });
  }
}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

void AsyncRuntime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  // Makes run() return without draining queued handlers; the joins below rely on it.
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  blocking_.stop();
  blocking_.join();
}

}  // namespace lumenkiln::runtime
