/*
 * Runs accept_loop on a free loopback port, on a runtime of its own, with a handler the test
 * supplies. The constructor binds and listens before it spawns the loop, so a test can connect to
 * port() straight away. stop() fires the token shared with the loop and then polls the task; the
 * destructor goes through it too.
 */
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

#include "preview-core/network/accept_loop.hpp"
#include "preview-core/network/http_connection.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/task.hpp"

namespace lumenkiln::preview::testing {

// One accept loop on 127.0.0.1 with a request handler of the test's own.
class TestServer {
 public:
  explicit TestServer(RequestHandler handler, bool lan = false)
      : cancel_(runtime_.executor()), listener_(runtime_.executor()) {
    using boost::asio::ip::tcp;
    listener_.open(tcp::v4());
    // Port 0 lets the kernel pick a free port, known only after the bind.
    listener_.bind({boost::asio::ip::address_v4::loopback(), 0});
    listener_.listen(tcp::socket::max_listen_connections);
    port_ = listener_.local_endpoint().port();
    // Read before listener_ is moved into the loop, which leaves it without a socket.
    listener_fd_ = listener_.native_handle();
    task_ = runtime::spawn_task(
        runtime_.executor(), accept_loop(runtime_, std::move(listener_),
                                         std::make_shared<const RequestHandler>(std::move(handler)), cancel_, lan));
  }
  ~TestServer() { stop(); }

  std::uint16_t port() const { return port_; }
  int listener_fd() const { return listener_fd_; }
  runtime::AsyncRuntime& runtime() { return runtime_; }
  const runtime::CancellationToken& cancel() const { return cancel_; }

  // Waits up to `limit` for the server task to end by itself.
  bool ends_within(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Checked before the clock, so an ended task gives true even with a zero limit.
    while (!runtime::task_finished(task_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Fires cancel; true when the server then ended within `limit`.
  bool stop(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    cancel_.cancel();
    return ends_within(limit);
  }

 private:
  // Declared first, so destroyed last; listener_ must not outlive its io_context.
  runtime::AsyncRuntime runtime_{runtime::AsyncRuntime::Options{4, 4}};
  runtime::CancellationToken cancel_;
  boost::asio::ip::tcp::acceptor listener_;
  std::uint16_t port_ = 0;
  int listener_fd_ = -1;
  runtime::Task<void> task_;
};

}  // namespace lumenkiln::preview::testing
