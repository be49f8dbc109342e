#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "preview-core/network/descriptor_limit.hpp"
#include "preview-core/network/tests/test_client.hpp"
#include "preview-core/network/tests/test_server.hpp"

namespace lumenkiln::preview {
namespace {

using namespace std::chrono_literals;
using testing::get_request;
using testing::TestServer;

RequestHandler ok_handler() {
  return [](http::verb, std::string_view, const http::fields&) -> runtime::Awaitable<Response> {
    Response r;
    r.head.result(http::status::ok);
    r.head.set(http::field::content_length, "2");
    r.body = std::string("ok");
    co_return r;
  };
}

// Puts the soft descriptor limit back when the test ends.
class SoftLimit {
 public:
  SoftLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~SoftLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  SoftLimit(const SoftLimit&) = delete;
  SoftLimit& operator=(const SoftLimit&) = delete;
  bool set(rlim_t soft) {
    rlimit l = saved_;
    l.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &l) == 0;
  }
  rlim_t hard() const { return saved_.rlim_max; }

 private:
  rlimit saved_{};
};

rlim_t soft_limit() {
  rlimit l{};
  ::getrlimit(RLIMIT_NOFILE, &l);
  return l.rlim_cur;
}

// A client socket opened now and connected later, so that it costs no
// descriptor once the limit is low.
class LateClient {
 public:
  LateClient() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~LateClient() { close(); }
  LateClient(LateClient&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LateClient& operator=(LateClient&&) = delete;

  int fd() const { return fd_; }
  bool connect(std::uint16_t port) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Whether a byte, or the end of the connection, arrives within `limit`.
  bool readable_within(std::chrono::milliseconds limit) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_;
};

TEST(DescriptorLimitTest, RaisesTheSoftLimitToTheHardLimit) {
  SoftLimit saved;
  ASSERT_TRUE(saved.set(std::min<rlim_t>(saved.hard(), 256)));
  EXPECT_TRUE(raise_descriptor_limit());
  EXPECT_EQ(soft_limit(), saved.hard());
  // Already raised: nothing to do.
  EXPECT_TRUE(raise_descriptor_limit());
  EXPECT_EQ(soft_limit(), saved.hard());
}

// With every descriptor taken by idle connections the server cannot accept;
// it waits, its listener open, and serves again once they have closed. The
// client that queued meanwhile is served in its turn.
TEST(DescriptorLimitTest, RunningOutOfDescriptorsDoesNotEndTheServer) {
#if defined(__SANITIZE_ADDRESS__)
  // UndefinedBehaviorSanitizer opens a pipe to check that memory it inspects
  // is readable; with every descriptor taken it reports false faults.
  GTEST_SKIP() << "the sanitizer itself needs descriptors";
#endif
  constexpr int kIdle = 60;
  constexpr int kServerDescriptors = 12;  // what the server may still open
  TestServer server(ok_handler());

  // Every client descriptor is opened before the limit is lowered.
  std::vector<LateClient> idle(kIdle);
  LateClient queued;
  int highest = queued.fd();
  for (const auto& c : idle) highest = std::max(highest, c.fd());
  ASSERT_GE(highest, 0);

  SoftLimit limit;
  ASSERT_TRUE(limit.set(static_cast<rlim_t>(highest + 1 + kServerDescriptors)));
  for (auto& c : idle) ASSERT_TRUE(c.connect(server.port()));
  ASSERT_TRUE(queued.connect(server.port()));
  const std::string request = get_request("/");
  ASSERT_EQ(::send(queued.fd(), request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));

  // The idle connections hold every descriptor the server may have.
  EXPECT_FALSE(queued.readable_within(300ms));
  EXPECT_FALSE(server.ends_within(0ms));

  for (auto& c : idle) c.close();
  ASSERT_TRUE(queued.readable_within(5s));
  char buf[256];
  const ssize_t n = ::recv(queued.fd(), buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)).rfind("HTTP/1.1 200 ", 0), 0U);

  // New clients are served as before.
  testing::TestClient fresh(server.port());
  ASSERT_TRUE(fresh.send(request));
  auto r = fresh.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  EXPECT_FALSE(server.ends_within(0ms));
}

}  // namespace
}  // namespace lumenkiln::preview
