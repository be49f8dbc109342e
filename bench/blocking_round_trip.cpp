// Measures the cost of one hop to the blocking pool and back, as a request
// pays it: an empty job awaited with run_blocking, on the runtime as the
// program sizes it. Run by hand:
//
//   blocking_round_trip [ROUNDS]
//
// Prints, per round, the median latency of one round trip from a single
// task, and the throughput of 64 tasks doing round trips at once.

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/async_runtime.hpp"
#include "runtime/blocking.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_on_future.hpp"

namespace {

using namespace lumenkiln;
using Clock = std::chrono::steady_clock;

constexpr int kSequentialTrips = 20000;
constexpr int kParallelTasks = 64;
constexpr int kTripsPerTask = 2000;

// Nanoseconds of each of `trips` round trips, one after the other.
runtime::Awaitable<std::vector<double>> sequential(runtime::AsyncRuntime* rt, int trips) {
  std::vector<double> ns;
  ns.reserve(static_cast<std::size_t>(trips));
  auto empty = [] {};
  for (int i = 0; i < trips; ++i) {
    const auto t0 = Clock::now();
    co_await runtime::run_blocking(rt->blocking_pool(), empty);
    ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  co_return ns;
}

runtime::Awaitable<void> trips(runtime::AsyncRuntime* rt, int n) {
  auto empty = [] {};
  for (int i = 0; i < n; ++i) co_await runtime::run_blocking(rt->blocking_pool(), empty);
}

// Round trips per second of `tasks` tasks at once.
double parallel(runtime::AsyncRuntime& rt, int tasks, int per_task) {
  const auto t0 = Clock::now();
  std::vector<runtime::Task<void>> running;
  running.reserve(static_cast<std::size_t>(tasks));
  for (int i = 0; i < tasks; ++i) running.push_back(runtime::spawn_task(rt.executor(), trips(&rt, per_task)));
  for (auto& t : running) runtime::wait_on_future(rt.executor(), runtime::join_task(t));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return tasks * per_task / seconds;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  runtime::AsyncRuntime rt;
  // Warm up: threads started, allocator caches filled.
  runtime::wait_on_future(rt.executor(), sequential(&rt, 2000));
  for (int r = 1; r <= rounds; ++r) {
    const auto ns = runtime::wait_on_future(rt.executor(), sequential(&rt, kSequentialTrips));
    const double per_second = parallel(rt, kParallelTasks, kTripsPerTask);
    std::printf("round %d: one task p50 %.1f us p99 %.1f us; %d tasks %.0f round trips/s\n", r,
                percentile(ns, 0.5) / 1000.0, percentile(ns, 0.99) / 1000.0, kParallelTasks, per_second);
  }
  rt.shutdown();
  return 0;
}
