#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "preview-core/network/http_connection.hpp"
#include "preview-core/network/tests/sparse_file.hpp"
#include "preview-core/network/tests/test_client.hpp"
#include "runtime/task.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::preview {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;
using testing::get_request;
using testing::make_sparse_file;
using testing::TestClient;
using testing::whole_file_handler;

// Connections served with the limits a test gives, on 127.0.0.1.
class LimitedServer {
 public:
  LimitedServer(RequestHandler handler, ConnectionLimits limits) : listener_(runtime_.executor()) {
    listener_.open(tcp::v4());
    listener_.bind({asio::ip::address_v4::loopback(), 0});
    listener_.listen();
    port_ = listener_.local_endpoint().port();
    auto shared = std::make_shared<const RequestHandler>(std::move(handler));
    task_ = runtime::spawn_task(runtime_.executor(),
                                accept_all(std::move(listener_), std::move(shared), runtime_.blocking_pool(), limits));
  }
  ~LimitedServer() { runtime_.shutdown(); }

  std::uint16_t port() const { return port_; }

 private:
  static runtime::Awaitable<void> accept_all(tcp::acceptor listener, std::shared_ptr<const RequestHandler> handler,
                                             runtime::BlockingPool& pool, ConnectionLimits limits) {
    for (;;) {
      auto [ec, stream] = co_await listener.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Each connection on a strand of its own, as the accept loop runs them.
      asio::co_spawn(asio::make_strand(listener.get_executor()),
                     serve_connection(std::move(stream), handler, pool, limits), asio::detached);
    }
  }

  runtime::AsyncRuntime runtime_{runtime::AsyncRuntime::Options{2, 2}};
  tcp::acceptor listener_;
  std::uint16_t port_ = 0;
  runtime::Task<void> task_;
};

// Serves one large file (sparse, so it costs no disk) to every request.
class WriteStallTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kSize = 32ULL << 20;
  static constexpr auto kLimit = 500ms;

  void SetUp() override {
    path_ = temp_.path() / "large.bin";
    make_sparse_file(path_, kSize);
  }
  RequestHandler file_handler() const { return whole_file_handler(path_, kSize); }

  ConnectionLimits limits() const { return {HEADER_READ_TIMEOUT, kLimit}; }

  test_support::TempDir temp_;
  std::filesystem::path path_;
};

TEST_F(WriteStallTest, ClientThatStopsReadingIsDisconnected) {
  LimitedServer server(file_handler(), limits());
  TestClient client(server.port());
  ASSERT_TRUE(client.send(get_request("/big")));
  ASSERT_FALSE(client.read_some(4096).empty());

  // The client reads nothing more for several limits; meanwhile the server
  // fills the buffers and then gets no further.
  std::this_thread::sleep_for(4 * kLimit);
  std::string rest;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.reads_to_end(&rest));
  // Only what was buffered arrives, at once: the response was given up.
  EXPECT_LT(rest.size(), kSize - 4096);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(WriteStallTest, SlowReaderKeepsItsConnection) {
  LimitedServer server(file_handler(), limits());
  TestClient client(server.port(), nullptr, 5s);
  ASSERT_TRUE(client.send(get_request("/big") + get_request("/big")));
  // Steady small reads with pauses under the limit: the transfer takes many
  // times the limit, and the server's send buffer stays full, so the server
  // itself waits longer than the limit for room.
  const auto start = std::chrono::steady_clock::now();
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) head += client.read_some(1);
  std::uint64_t body = 0;
  while (body < kSize) {
    const std::string piece = client.read_some(std::min<std::uint64_t>(64 << 10, kSize - body));
    ASSERT_FALSE(piece.empty()) << "the response was cut after " << body << " bytes";
    body += piece.size();
    if (std::chrono::steady_clock::now() - start < 4 * kLimit) std::this_thread::sleep_for(kLimit / 50);
  }
  EXPECT_GT(std::chrono::steady_clock::now() - start, 4 * kLimit);
  // The connection goes on with the second response.
  auto second = client.read_response();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body.size(), kSize);
}

}  // namespace
}  // namespace lumenkiln::preview
