#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "preview-core/network/file_body_sender.hpp"
#include "preview-core/network/http_connection.hpp"
#include "preview-core/network/tests/test_client.hpp"
#include "preview-core/network/tests/test_server.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::preview {
namespace {

using testing::get_request;
using testing::TestClient;
using testing::TestServer;

// With `with_length` false the head goes out of the handler without a Content-Length, which leaves
// the framing to the connection.
Response text_response(http::status status, std::string body, bool with_length = true) {
  Response r;
  r.head.result(status);
  r.head.set(http::field::content_type, "text/plain");
  // The size has to be read before the body is moved from below.
  if (with_length) r.head.set(http::field::content_length, std::to_string(body.size()));
  r.body = std::move(body);
  return r;
}

// Answers with the method and target as text. "/bare" leaves the
// Content-Length out; "/redirect" is a 308 without body or length; HEAD gets
// the GET's length and no body.
RequestHandler echo_handler() {
  return [](http::verb method, std::string_view target, const http::fields&) -> runtime::Awaitable<Response> {
    if (target == "/redirect") {
      Response r;
      r.head.result(http::status::permanent_redirect);
      r.head.set(http::field::location, "/redirect/");
      co_return r;
    }
    std::string body = std::string(http::to_string(method)) + " " + std::string(target);
    if (method == http::verb::head) {
      Response r = text_response(http::status::ok, "");
      r.head.set(http::field::content_length, std::to_string(body.size() + 4));
      // Replaces the empty text with no body at all, so the writer sends the head alone.
      r.body = std::monostate{};
      co_return r;
    }
    co_return text_response(http::status::ok, std::move(body), target != "/bare");
  };
}

TEST(ConnectionTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestServer server(echo_handler());
  TestClient client(server.port());
  ASSERT_TRUE(client.connected());
  for (const char* target : {"/a", "/b/c", "/d?x=1"}) {
    ASSERT_TRUE(client.send(get_request(target)));
    auto r = client.read_response();
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, std::string("GET ") + target);
    // HTTP/1.1 keeps connections open by default, so the server has no need to say so in a header.
    EXPECT_EQ(r->field("Connection"), "");
  }
  // Two pipelined requests in one segment are answered in order.
  ASSERT_TRUE(client.send(get_request("/one") + get_request("/two")));
  auto one = client.read_response();
  auto two = client.read_response();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->body, "GET /one");
  EXPECT_EQ(two->body, "GET /two");
}

// Each case checks the announcement and the behaviour together: the Connection header of the
// response, then either the end of the stream or a second request that is answered.
TEST(ConnectionTest, ClosesAfterTheResponseOnlyWhenHttp1Says) {
  struct Case {
    const char* name;
    std::string request;
    bool closes;
    const char* connection_header;
  };
  // A request body matters for reuse because its bytes would sit where the next head is expected:
  // with "hello" unread, parsing would go on at the "h". A Content-Length of 0 leaves nothing
  // behind, so that connection stays open.
  const Case cases[] = {
      {"HTTP/1.1 default", get_request("/x"), false, ""},
      {"HTTP/1.1 asks for close", get_request("/x", "Connection: close\r\n"), true, "close"},
      {"HTTP/1.0 default", "GET /x HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", true, "close"},
      {"HTTP/1.0 keep-alive", "GET /x HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n", false,
       "keep-alive"},
      // The body is never read, so nothing after it could be parsed.
      {"unread body", get_request("/x", "Content-Length: 5\r\n") + "hello", true, "close"},
      {"unread chunked body", get_request("/x", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n", true,
       "close"},
      {"empty body", get_request("/x", "Content-Length: 0\r\n"), false, ""},
  };
  TestServer server(echo_handler());
  for (const auto& c : cases) {
    // A new client for each case, since some of them end with the connection closed.
    TestClient client(server.port());
    ASSERT_TRUE(client.send(c.request)) << c.name;
    auto r = client.read_response();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->body, "GET /x") << c.name;
    EXPECT_EQ(r->field("Connection"), c.connection_header) << c.name;
    if (c.closes) {
      EXPECT_TRUE(client.reads_to_end()) << c.name;
    } else {
      ASSERT_TRUE(client.send(get_request("/again"))) << c.name;
      auto again = client.read_response();
      ASSERT_TRUE(again) << c.name;
      EXPECT_EQ(again->body, "GET /again") << c.name;
    }
  }
}

// A body that cannot be framed must not be read as the next request: such a
// request gets 400 and the connection ends; a chunked one is answered and
// the connection ends. Each body is itself a request for /smuggled, which
// the handler must never see.
TEST(ConnectionTest, RequestBodyThatCannotBeFramedGets400AndNothingAfterItIsServed) {
  struct Case {
    const char* name;
    const char* fields;  // the request's framing fields
    bool framed;         // answered normally (a chunked body follows), else 400
  };
  const Case cases[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n", true},
      {"chunked in capitals", "Transfer-Encoding: CHUNKED\r\n", true},
      {"chunked last", "Transfer-Encoding: gzip, chunked\r\n", true},
      // Two fields are one list: gzip, chunked.
      {"chunked last, in a field of its own", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", true},
      {"an empty element", "Transfer-Encoding: gzip, , chunked\r\n", true},
      {"gzip", "Transfer-Encoding: gzip\r\n", false},
      {"chunked not last", "Transfer-Encoding: chunked, gzip\r\n", false},
      {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", false},
      {"chunked twice, in two fields", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", false},
      {"another field after chunked", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", false},
      {"identity", "Transfer-Encoding: identity\r\n", false},
      {"empty value", "Transfer-Encoding: \r\n", false},
      {"only commas", "Transfer-Encoding: ,,\r\n", false},
      {"chunked with a parameter", "Transfer-Encoding: chunked;x=1\r\n", false},
      {"a longer name", "Transfer-Encoding: xchunked\r\n", false},
      {"with Content-Length", "Content-Length: 42\r\nTransfer-Encoding: chunked\r\n", false},
      {"Content-Length after it", "Transfer-Encoding: chunked\r\nContent-Length: 42\r\n", false},
      {"gzip with Content-Length", "Transfer-Encoding: gzip\r\nContent-Length: 42\r\n", false},
  };
  auto seen = std::make_shared<std::vector<std::string>>();
  auto seen_mutex = std::make_shared<std::mutex>();
  TestServer server([seen, seen_mutex](http::verb, std::string_view target,
                                       const http::fields&) -> runtime::Awaitable<Response> {
    {
      std::lock_guard lock(*seen_mutex);
      seen->emplace_back(target);
    }
    co_return text_response(http::status::ok, "seen");
  });
  const std::string smuggled = get_request("/smuggled");
  char size[16];
  std::snprintf(size, sizeof size, "%zx", smuggled.size());
  const std::string chunked_body = std::string(size) + "\r\n" + smuggled + "\r\n0\r\n\r\n";
  for (const auto& c : cases) {
    TestClient client(server.port());
    ASSERT_TRUE(client.send(get_request("/x", c.fields) + (c.framed ? chunked_body : smuggled)));
    std::string received;
    EXPECT_TRUE(client.reads_to_end(&received)) << c.name;
    const char* status = c.framed ? "HTTP/1.1 200 " : "HTTP/1.1 400 ";
    EXPECT_EQ(received.rfind(status, 0), 0U) << c.name << ": " << received;
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << c.name << ": one response only";
  }
  // An HTTP/1.0 request with a coding that is not chunked gets 400 as well.
  {
    TestClient client(server.port());
    ASSERT_TRUE(client.send("GET /x HTTP/1.0\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n"
                            "Connection: keep-alive\r\n\r\n" +
                            smuggled));
    std::string received;
    EXPECT_TRUE(client.reads_to_end(&received));
    EXPECT_EQ(received.rfind("HTTP/1.1 400 ", 0), 0U) << received;
  }
  std::lock_guard lock(*seen_mutex);
  for (const auto& target : *seen) EXPECT_EQ(target, "/x");
  EXPECT_EQ(seen->size(), 5U);  // the framed cases only
}

TEST(ConnectionTest, FramesResponsesTheHandlerLeftUnframed) {
  TestServer server(echo_handler());
  TestClient client(server.port());
  ASSERT_TRUE(client.send(get_request("/bare")));
  auto bare = client.read_response();
  ASSERT_TRUE(bare);
  // "GET /bare" is 3 + 1 + 5 = 9 bytes; the handler gave no length, so the connection worked it
  // out from the text body.
  EXPECT_EQ(bare->field("Content-Length"), "9");
  EXPECT_EQ(bare->body, "GET /bare");

  ASSERT_TRUE(client.send(get_request("/redirect")));
  auto redirect = client.read_response();
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 308);
  // Without an explicit 0, a client could not tell that the redirect has no body and would wait
  // for the connection to close.
  EXPECT_EQ(redirect->field("Content-Length"), "0");

  // HEAD keeps the handler's length and sends no body; the next response
  // on the connection is read from the right place.
  ASSERT_TRUE(client.send("HEAD /h HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The client must be told that this answers a HEAD, or it would wait for the announced bytes
  // that never come.
  auto head = client.read_response(/*head_only=*/true);
  ASSERT_TRUE(head);
  // The handler adds 4 to the 7 bytes of "HEAD /h". Seeing 11 shows that its value was kept and
  // not replaced by the 0 bytes actually sent.
  EXPECT_EQ(head->field("Content-Length"), "11");
  ASSERT_TRUE(client.send(get_request("/after")));
  auto after = client.read_response();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "GET /after");
}

// The two fill sizes, 30000 and 40000 bytes, lie on either side of the limit on a request head, so
// changing that limit may mean changing them too.
TEST(ConnectionTest, RequestHeadOverTheLimitEndsTheConnection) {
  TestServer server(echo_handler());
  {
    // A head just inside the limit is served.
    TestClient client(server.port());
    ASSERT_TRUE(client.send(get_request("/big", "X-Fill: " + std::string(30000, 'a') + "\r\n")));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  TestClient client(server.port());
  ASSERT_TRUE(client.send(get_request("/big", "X-Fill: " + std::string(40000, 'a') + "\r\n")));
  std::string received;
  EXPECT_TRUE(client.reads_to_end(&received));
  // The close may overtake the refusal (the unread rest resets the
  // connection), but nothing else is ever answered.
  if (!received.empty()) {
    // rfind with position 0 can match at the very start alone, so it returns 0 if the text begins
    // with this status line and npos otherwise.
    EXPECT_EQ(received.rfind("HTTP/1.1 431 ", 0), 0U) << received;
  }

  // The server carries on.
  TestClient next(server.port());
  ASSERT_TRUE(next.send(get_request("/next")));
  EXPECT_TRUE(next.read_response());
}

// The three inputs break different parts of the head: the request line, a field line without a
// colon, and a Content-Length that is not a number. After any of them the start of the next
// request is unknown, so the connection has to end.
TEST(ConnectionTest, MalformedRequestHeadGets400AndTheConnectionEnds) {
  TestServer server(echo_handler());
  for (const char* bad : {"NOT A REQUEST\r\n\r\n", "GET /x HTTP/1.1\r\nBad Header\r\n\r\n",
                          "GET /x HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"}) {
    TestClient client(server.port());
    ASSERT_TRUE(client.send(bad));
    std::string received;
    EXPECT_TRUE(client.reads_to_end(&received)) << bad;
    EXPECT_EQ(received.rfind("HTTP/1.1 400 ", 0), 0U) << bad << received;
  }
}

TEST(ConnectionTest, ClientThatLeavesMidHeadIsDroppedQuietly) {
  TestServer server(echo_handler());
  {
    TestClient client(server.port());
    // The head stops in the middle of a field, and leaving the block closes the client. The
    // request from a new client then shows that the server kept running.
    ASSERT_TRUE(client.send("GET /x HTTP/1.1\r\nHost: 12"));
  }
  TestClient client(server.port());
  ASSERT_TRUE(client.send(get_request("/y")));
  EXPECT_TRUE(client.read_response());
}

// A file with a position-dependent pattern, so a byte out of place shows.
class FileBodyTest : public ::testing::Test {
 protected:
  // Several batches and a partial one.
  static constexpr std::size_t kBatch = FileBodySender::BATCH_BYTES;
  // Three full batches and 12345 bytes more, so reading the whole file ends with a partial batch.
  static constexpr std::size_t kSize = 3 * kBatch + 12345;

  void SetUp() override {
    path_ = dir_.path() / "data.bin";
    content_.resize(kSize);
    for (std::size_t i = 0; i < kSize; ++i) content_[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    std::ofstream(path_, std::ios::binary).write(content_.data(), static_cast<std::streamsize>(kSize));
  }
  // Serves the file as `prefetch` bytes already read, then `length` bytes
  // from `offset`, announcing `announced` bytes (prefetch + length unless given).
  RequestHandler file_handler(std::size_t prefetch, std::uint64_t offset, std::uint64_t length,
                              std::uint64_t announced = 0) {
    return [=, this](http::verb, std::string_view, const http::fields&) -> runtime::Awaitable<Response> {
      Response r;
      r.head.result(http::status::ok);
      r.head.set(http::field::content_length, std::to_string(announced != 0 ? announced : prefetch + length));
      FileBody body;
      body.file = FileDescriptor(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
      body.offset = offset;
      body.length = length;
      body.prefetched = content_.substr(offset - prefetch, prefetch);
      r.body = std::move(body);
      co_return r;
    };
  }

  test_support::TempDir dir_;
  std::filesystem::path path_;
  std::string content_;
};

TEST_F(FileBodyTest, StreamsExactlyTheAnnouncedBytes) {
  struct Case {
    const char* name;
    std::size_t prefetch;
    std::uint64_t offset;
    std::uint64_t length;
  };
  // The cases sit on the borders of the writer's paths: a length of 0 takes the single write
  // without a reader, kBatch fills one batch exactly, and kBatch + 1 leaves one byte for another.
  // The last one starts at the final byte of the file.
  const Case cases[] = {
      {"prefetched only", 100, 100, 0},
      {"prefetched and a short rest", 4096, 4096, 1000},
      {"exactly one batch", 0, 0, kBatch},
      {"one batch and one byte", 0, 0, kBatch + 1},
      {"whole file in several batches", 4096, 4096, kSize - 4096},
      {"range from the middle", 0, 12345, 2 * kBatch + 1000},
      {"last byte", 0, kSize - 1, 1},
  };
  for (const auto& c : cases) {
    TestServer server(file_handler(c.prefetch, c.offset, c.length));
    TestClient client(server.port());
    // Two requests on one connection: the second shows the first was framed right.
    ASSERT_TRUE(client.send(get_request("/f") + get_request("/f")));
    for (int i = 0; i < 2; ++i) {
      auto r = client.read_response();
      ASSERT_TRUE(r) << c.name;
      // The expected slice starts at the prefetched part: the second case covers 4096 + 1000 =
      // 5096 bytes from position 0.
      EXPECT_EQ(r->body, content_.substr(c.offset - c.prefetch, c.prefetch + c.length)) << c.name;
    }
  }
}

// The head promises 100000 bytes more than the file has. Once it is sent the length cannot be
// taken back, so closing the connection is the one way to tell the client that the body is
// incomplete.
TEST_F(FileBodyTest, FileShorterThanAnnouncedEndsTheConnection) {
  TestServer server(file_handler(0, 0, kSize + 100000));
  TestClient client(server.port());
  ASSERT_TRUE(client.send(get_request("/f")));
  std::string received;
  EXPECT_TRUE(client.reads_to_end(&received));
  const auto head_end = received.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  // `head_end` points at the blank line's four characters, which are taken off along with the head
  // to leave the body size.
  EXPECT_LT(received.size() - head_end - 4, kSize + 100000);
}

// Pages dropped from the page cache are read in on the blocking pool
// before they are sent; the bytes and the framing stay the same.
TEST_F(FileBodyTest, StreamsAFileThatIsNotInThePageCache) {
  for (int i = 0; i < 2; ++i) {
    {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
    TestServer server(file_handler(4096, 4096, kSize - 4096));
    TestClient client(server.port());
    ASSERT_TRUE(client.send(get_request("/f")));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, content_);
  }
}

}  // namespace
}  // namespace lumenkiln::preview
