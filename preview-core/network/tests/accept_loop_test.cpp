/*
 * Checks the accept loop from outside, with real sockets against a running TestServer, and the
 * errno classification directly. The cases cover which peers are admitted, the connection limit,
 * cancellation in the middle of a transfer and a listener that breaks. Small fixed replies show
 * that a connection is being served, while a large file keeps one busy. The time bounds are kept
 * below the connection's own limits, so that a time-out cannot pass for the behaviour under test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "preview-core/network/accept_error.hpp"
#include "preview-core/network/accept_loop.hpp"
#include "preview-core/network/tests/sparse_file.hpp"
#include "preview-core/network/tests/test_client.hpp"
#include "preview-core/network/tests/test_server.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::preview {
namespace {

using namespace std::chrono_literals;
using testing::get_request;
using testing::make_sparse_file;
using testing::TestClient;
using testing::TestServer;
using testing::whole_file_handler;

RequestHandler ok_handler() {
  return [](http::verb, std::string_view, const http::fields&) -> runtime::Awaitable<Response> {
    Response r;
    r.head.result(http::status::ok);
    r.head.set(http::field::content_length, std::to_string(2));
    r.body = std::string("ok");
    co_return r;
  };
}

// Reads one complete response and leaves the connection open, so a client that was served goes on
// holding its slot and can be asked again later.
bool served(TestClient& client) {
  if (!client.send(get_request("/"))) return false;
  auto r = client.read_response();
  return r && r->body == "ok";
}

TEST(AcceptLoopTest, AdmitsEveryLoopbackPeerInBothScopes) {
  for (bool lan : {false, true}) {
    TestServer server(ok_handler(), lan);
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.1.2.3"}) {
      TestClient client(server.port(), from);
      ASSERT_TRUE(client.connected()) << from;
      EXPECT_TRUE(served(client)) << from << " lan=" << lan;
    }
  }
}

TEST(AcceptLoopTest, SixtyFifthConnectionIsClosedAtOnceAndServedAfterOneEnds) {
  TestServer server(ok_handler());
  std::vector<TestClient> held;
  held.reserve(MAX_CONNECTIONS);
  for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
    held.emplace_back(server.port());
    // Waiting for the answer proves that the server has accepted this connection. A finished
    // connect alone would not, because the kernel completes it while the connection is still
    // queued.
    ASSERT_TRUE(served(held.back())) << i;
  }

  TestClient refused(server.port());
  // Connecting still succeeds over the limit; the refusal only shows afterwards, as an end of
  // stream without a single byte.
  ASSERT_TRUE(refused.connected());
  const auto start = std::chrono::steady_clock::now();
  std::string received;
  EXPECT_TRUE(refused.reads_to_end(&received));
  // Well under the 10 s allowed for a request head, so an idle time-out cannot be what closed it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(received, "");

  // Once one connection has ended, a new one gets its slot. The slot frees
  // when the server has seen the close, so allow it a moment.
  held.pop_back();
  bool got_in = false;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!got_in && std::chrono::steady_clock::now() < deadline) {
    // Each try needs a new client, since a connection turned away for lack of a slot is closed for
    // good.
    TestClient next(server.port());
    got_in = served(next);
    if (!got_in) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(got_in);
  // The others were kept all along.
  for (auto& client : held) EXPECT_TRUE(served(client));
}

class LargeFileTest : public ::testing::Test {
 protected:
  // 256 * 1,048,576 = 268,435,456 bytes, meant to be far more than the socket buffers take, so the
  // transfer stalls once the client stops reading.
  static constexpr std::uint64_t kSize = 256ULL << 20;

  void SetUp() override {
    path_ = temp_.path() / "large.bin";
    make_sparse_file(path_, kSize);
  }
  RequestHandler file_handler() const { return whole_file_handler(path_, kSize); }

  test_support::TempDir temp_;
  std::filesystem::path path_;
};

TEST_F(LargeFileTest, CancelEndsATransferInProgressAnIdleConnectionAndTheServer) {
  TestServer server(file_handler());
  TestClient idle(server.port());
  TestClient busy(server.port());
  ASSERT_TRUE(busy.send(get_request("/large")));
  std::string first = busy.read_some(65536);
  // The status line proves that the response had begun before the server is stopped.
  ASSERT_EQ(first.rfind("HTTP/1.1 200 ", 0), 0U);
  std::this_thread::sleep_for(100ms);  // the socket buffers fill up and the server waits on them

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.stop(2s));
  // Shorter than both the 10 s head limit and the 30 s write stall limit, so the cancellation must
  // have ended the two connections.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  std::string rest;
  EXPECT_TRUE(busy.reads_to_end(&rest));
  // A complete response would be the head plus kSize bytes, so a total below kSize shows that the
  // transfer was cut off.
  EXPECT_LT(first.size() + rest.size(), kSize);
  EXPECT_TRUE(idle.reads_to_end());
  // The listener is closed: new connections are refused.
  TestClient late(server.port());
  EXPECT_FALSE(late.connected());
}

// The table pins three outcomes: errors that concern a single connection are retried at once,
// shortages of descriptors or memory are retried after a wait, and only errors of the listening
// socket itself end the server.
TEST(AcceptLoopTest, AcceptErrorsEndTheServerOnlyWhenTheListenerIsBroken) {
  struct Case {
    int error;
    AcceptErrorAction action;
  };
  const Case cases[] = {
      {ECONNABORTED, AcceptErrorAction::RetryNow},
      {EINTR, AcceptErrorAction::RetryNow},
      {EAGAIN, AcceptErrorAction::RetryNow},
      // The network errors of the new socket that Linux passes on.
      {ENETDOWN, AcceptErrorAction::RetryNow},
      {EPROTO, AcceptErrorAction::RetryNow},
      {ENOPROTOOPT, AcceptErrorAction::RetryNow},
      {EHOSTDOWN, AcceptErrorAction::RetryNow},
      {ENONET, AcceptErrorAction::RetryNow},
      {EHOSTUNREACH, AcceptErrorAction::RetryNow},
      {EOPNOTSUPP, AcceptErrorAction::RetryNow},
      {ENETUNREACH, AcceptErrorAction::RetryNow},
      {EPERM, AcceptErrorAction::RetryNow},  // a firewall rule refused the connection
      {EMFILE, AcceptErrorAction::RetryLater},
      {ENFILE, AcceptErrorAction::RetryLater},
      {ENOBUFS, AcceptErrorAction::RetryLater},
      {ENOMEM, AcceptErrorAction::RetryLater},
      {EIO, AcceptErrorAction::RetryLater},  // unforeseen: waited out, never the end
      {EBADF, AcceptErrorAction::End},
      {EINVAL, AcceptErrorAction::End},  // not listening, or shut down
      {ENOTSOCK, AcceptErrorAction::End},
  };
  for (const auto& c : cases) EXPECT_EQ(accept_error_action(c.error), c.action) << std::strerror(c.error);
}

TEST(AcceptLoopTest, BrokenListenerEndsTheServer) {
  TestServer server(ok_handler());
  TestClient before(server.port());
  // Served first, so that the server has a live connection to close when its listener fails.
  ASSERT_TRUE(served(before));
  // Shutting a listening socket down makes every later accept fail with
  // EINVAL.
  ASSERT_EQ(::shutdown(server.listener_fd(), SHUT_RDWR), 0);
  EXPECT_TRUE(server.ends_within(2s));
  // The token never fired, so the failed accept alone ended the server.
  EXPECT_FALSE(server.cancel().is_cancelled());
  EXPECT_TRUE(before.reads_to_end());
}

}  // namespace
}  // namespace lumenkiln::preview
