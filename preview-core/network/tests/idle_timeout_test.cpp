#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "preview-core/network/http_connection.hpp"
#include "preview-core/network/tests/test_client.hpp"
#include "preview-core/network/tests/test_server.hpp"

namespace lumenkiln::preview {
namespace {

using namespace std::chrono_literals;
using testing::get_request;
using testing::TestClient;
using testing::TestServer;

// Waits the real time limit out: a silent client, a client that stops half
// way through its head and a kept-alive connection that goes quiet after one
// request are all disconnected after HEADER_READ_TIMEOUT.
TEST(IdleTimeoutTest, ConnectionsWithoutACompleteHeadAreClosedAfterTenSeconds) {
  TestServer server([](http::verb, std::string_view, const http::fields&) -> runtime::Awaitable<Response> {
    Response r;
    r.head.result(http::status::ok);
    r.head.set(http::field::content_length, std::to_string(0));
    co_return r;
  });
  const auto limit = 15s;
  TestClient silent(server.port(), nullptr, limit);
  TestClient partial(server.port(), nullptr, limit);
  TestClient kept(server.port(), nullptr, limit);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(partial.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  ASSERT_TRUE(kept.send(get_request("/")));
  ASSERT_TRUE(kept.read_response());

  for (TestClient* client : {&silent, &partial, &kept}) {
    EXPECT_TRUE(client->reads_to_end());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, HEADER_READ_TIMEOUT - 500ms);
    EXPECT_LT(elapsed, HEADER_READ_TIMEOUT + 2s);
  }
}

}  // namespace
}  // namespace lumenkiln::preview
