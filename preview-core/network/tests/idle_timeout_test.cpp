#include <gtest/gtest.h>


#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "preview-core/network/http_connection.hpp"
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

// These tests wait the real time limit out.

TEST(IdleTimeoutTest, ConnectionsWithoutACompleteHeadAreClosedAfterTenSeconds) {
  TestServer server([](http::verb, std::string_view, const http::fields&) -> runtime::Awaitable<Response> {
    Response r;
    r.head.result(http::status::ok);
    r.head.set(http::field::content_length, "0");
    co_return r;
  });
  const auto limit = 15s;
  TestClient silent(server.port(), nullptr, limit);
  TestClient partial(server.port(), nullptr, limit);
  TestClient kept(server.port(), nullptr, limit);
  const auto start = std::chrono::steady_clock::now();
  // The blank line that ends a head is missing, so the server keeps waiting for the rest.
  ASSERT_TRUE(partial.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  ASSERT_TRUE(kept.send(get_request("/")));
  ASSERT_TRUE(kept.read_response());

  // A silent client, one that stops half way through its head, and a
  // kept-alive connection that goes quiet after one request.
  for (TestClient* client : {&silent, &partial, &kept}) {
    // The three waits overlap: the connections went quiet at nearly the same moment, so once the
    // first has closed the others follow shortly, and one common start time serves for all.
    EXPECT_TRUE(client->reads_to_end());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The connections were opened before `start` was taken, so their limits may run out slightly
    // early by this clock.
    EXPECT_GE(elapsed, HEADER_READ_TIMEOUT - 500ms);
    EXPECT_LT(elapsed, HEADER_READ_TIMEOUT + 2s);
  }
}

TEST(IdleTimeoutTest, ResponseThatOutlastsTheLimitIsNotCutAndTheLimitRestartsAfterIt) {
  constexpr std::uint64_t kSize = 48ULL << 20;
  const test_support::TempDir dir;
  const auto path = dir.path() / "slow.bin";
  make_sparse_file(path, kSize);
  TestServer server(whole_file_handler(path, kSize));
  TestClient client(server.port(), nullptr, 15s);
  ASSERT_TRUE(client.send(get_request("/slow")));
  // About 4 MiB a second: the body takes some 12 seconds to arrive.
  const auto start = std::chrono::steady_clock::now();
  std::string received;
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos || received.size() - head_end - 4 < kSize) {
    const std::string piece = client.read_some(256 << 10);
    ASSERT_FALSE(piece.empty()) << "the response was cut after " << received.size() << " bytes";
    received += piece;
    if (head_end == std::string::npos) head_end = received.find("\r\n\r\n");
    std::this_thread::sleep_for(60ms * piece.size() / (256 << 10));
  }
  const auto body_end = std::chrono::steady_clock::now();
  EXPECT_GT(body_end - start, HEADER_READ_TIMEOUT);
  EXPECT_EQ(received.size() - head_end - 4, kSize);

  // The next head is due HEADER_READ_TIMEOUT after the response ended. The
  // server's part ended when its last bytes went into the socket, while up
  // to several MiB of them still waited in the socket buffers for this slow
  // reader (at 4 MiB a second), so the close comes up to a few seconds
  // sooner than a full limit after the last byte read here.
  EXPECT_TRUE(client.reads_to_end());
  const auto closed = std::chrono::steady_clock::now() - body_end;
  EXPECT_GE(closed, HEADER_READ_TIMEOUT - 3s);
  EXPECT_LT(closed, HEADER_READ_TIMEOUT + 2s);
}

TEST(IdleTimeoutTest, ClientThatStopsReadingIsDisconnectedAfterThirtySeconds) {
  constexpr std::uint64_t kSize = 64ULL << 20;
  const test_support::TempDir dir;
  const auto path = dir.path() / "stalled.bin";
  make_sparse_file(path, kSize);
  TestServer server(whole_file_handler(path, kSize));
  // Both clients stop reading at once; the buffers between them and the
  // server fill, then nothing moves. One of them reads again shortly before
  // the limit and gets its whole response; the other is given up.
  TestClient resumed(server.port(), nullptr, 5s);
  TestClient stalled(server.port(), nullptr, 5s);
  for (TestClient* client : {&resumed, &stalled}) ASSERT_TRUE(client->send(get_request("/big")));
  const auto stopped = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(stopped + WRITE_STALL_TIMEOUT - 3s);
  auto whole = resumed.read_response();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), kSize);

  std::this_thread::sleep_until(stopped + WRITE_STALL_TIMEOUT + 2s);
  std::string rest;
  EXPECT_TRUE(stalled.reads_to_end(&rest));
  EXPECT_LT(rest.size(), kSize);
}

}  // namespace
}  // namespace lumenkiln::preview
