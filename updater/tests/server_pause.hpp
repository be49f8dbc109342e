#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "updater/tests/https_test_server.hpp"

namespace lumenkiln::updater::testing {

// Opened once by the test; a waiter gives up after its limit so that a
// failed test cannot hang the server's thread.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Holds a scripted response partway: `reached` opens when the server has
// sent the bytes before the pause, and the rest goes out after release().
// Dropping it releases the server.
struct ServerPause {
  ServerPause() : latches(std::make_shared<Latches>()) {}
  ~ServerPause() { release(); }
  ServerPause(const ServerPause&) = delete;
  ServerPause& operator=(const ServerPause&) = delete;

  void apply(ScriptedResponse& response, std::size_t after_body_bytes) const {
    response.pause_after = after_body_bytes;
    response.pause = [l = latches] {
      l->reached.open();
      l->released.wait();
    };
  }
  bool wait_reached() const { return latches->reached.wait(); }
  void release() const { latches->released.open(); }

  struct Latches {
    Latch reached;
    Latch released;
  };
  std::shared_ptr<Latches> latches;
};

}  // namespace lumenkiln::updater::testing
