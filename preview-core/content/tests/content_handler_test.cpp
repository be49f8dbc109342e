#include <gtest/gtest.h>

#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include "preview-core/content/file_response.hpp"
#include "preview-core/content/content_handler.hpp"
#include "preview-core/content/tests/folder_support.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::preview {
namespace {

using test_support::TempDir;
using Headers = std::vector<std::pair<http::field, std::string>>;

constexpr std::uint16_t port = 43210;

std::string ten_bytes() { return "0123456789"; }

// Bytes that show where in the file they came from.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

void expect_common_headers(const Response& r) {
  EXPECT_EQ(r.head["Cache-Control"], "no-store");
  EXPECT_EQ(r.head["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(r.head["Referrer-Policy"], "no-referrer");
}

// The body as the client would receive it, the streamed part read from the
// file like the connection does.
std::string body_of(const Response& r) {
  if (const auto* s = std::get_if<std::string>(&r.body)) return *s;
  if (const auto* f = std::get_if<FileBody>(&r.body)) {
    std::string out = f->prefetched;
    if (f->length > 0) {
      EXPECT_TRUE(f->file.valid());
      out += testing::read_all(f->file.get(), static_cast<off_t>(f->offset)).substr(0, f->length);
    }
    return out;
  }
  return {};
}

class ContentHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.file("ten.txt", ten_bytes());
    folder_.file("empty.bin");
    folder_.file("big.bin", pattern(200'000));
    folder_.folder("sub");
    folder_.file("sub/page.html", "<p>x</p>");
    folder_.folder("文档");
    handler_ = content_handler(testing::handle(folder_), port, false, runtime_);
  }

  Response request(http::verb method, std::string_view target, Headers extra = {},
                   std::optional<std::string> host = "localhost:43210") {
    http::fields headers;
    if (host) headers.insert(http::field::host, *host);
    for (auto& [f, v] : extra) headers.insert(f, v);
    return runtime::wait_on_future(runtime_.executor(), handler_->handle(method, target, headers));
  }
  Response get(std::string_view target, Headers extra = {}) {
    return request(http::verb::get, target, std::move(extra));
  }

  TempDir folder_;
  runtime::AsyncRuntime runtime_{runtime::AsyncRuntime::Options{2, 4}};
  std::shared_ptr<const ContentHandler> handler_;
};

TEST_F(ContentHandlerTest, RefusesOtherMethodsBeforeLookingAtTheHost) {
  for (auto [method, target] : {std::pair{http::verb::post, "/"}, std::pair{http::verb::options, "*"},
                                std::pair{http::verb::put, "/ten.txt"}, std::pair{http::verb::delete_, "/"}}) {
    const Response r = request(method, target, {}, std::nullopt);
    EXPECT_EQ(r.head.result(), http::status::method_not_allowed);
    EXPECT_EQ(r.head[http::field::allow], "GET, HEAD");
    EXPECT_EQ(body_of(r), "Method Not Allowed");
    expect_common_headers(r);
  }
}

TEST_F(ContentHandlerTest, RefusesAForeignHost) {
  for (std::optional<std::string> host :
       {std::optional<std::string>{}, std::optional<std::string>{"localhost"},
        std::optional<std::string>{"192.168.1.5:43210"}, std::optional<std::string>{"localhost:1"}}) {
    const Response r = request(http::verb::get, "/ten.txt", {}, host);
    EXPECT_EQ(r.head.result(), http::status::forbidden) << host.value_or("(none)");
    EXPECT_EQ(r.head[http::field::content_length], "9");
    expect_common_headers(r);
  }
  auto lan = content_handler(testing::handle(folder_), port, true, runtime_);
  http::fields headers;
  headers.insert(http::field::host, "192.168.1.5:43210");
  const Response r = runtime::wait_on_future(runtime_.executor(), lan->handle(http::verb::get, "/ten.txt", headers));
  EXPECT_EQ(r.head.result(), http::status::ok);
}

TEST_F(ContentHandlerTest, AnswersEachKindOfTarget) {
  struct Case {
    std::string target;
    unsigned status;
    std::string location;  // for a 308
    std::string content_type;
  };
  const Case cases[] = {
      {"/ten.txt", 200, "", "text/plain"},
      {"/ten.txt/", 200, "", "text/plain"},
      {"/ten.txt?v=2", 200, "", "text/plain"},
      {"/sub", 308, "/sub/", ""},
      {"/sub?x=1&y", 308, "/sub/?x=1&y", ""},
      {"/sub?", 308, "/sub/?", ""},  // an empty query is kept too
      {"//sub", 308, "/sub/", ""},
      {"/%2F", 308, "/%2F/", ""},
      {"/%E6%96%87%E6%A1%A3", 308, "/%E6%96%87%E6%A1%A3/", ""},
      {"/\xE6\x96\x87\xE6\xA1\xA3", 400, "", "text/plain; charset=utf-8"},  // raw bytes cannot be a Location
      {"/\xE6\x96\x87\xE6\xA1\xA3/", 200, "", "text/html; charset=utf-8"},
      {"/sub/", 200, "", "text/html; charset=utf-8"},
      {"/", 200, "", "text/html; charset=utf-8"},
      {"/sub/page.html", 200, "", "text/html"},
      {"http://localhost:43210/sub?q", 308, "/sub/?q", ""},
      {"http://localhost:43210", 200, "", "text/html; charset=utf-8"},
      {"*", 400, "", "text/plain; charset=utf-8"},
      {"/a%zz", 400, "", "text/plain; charset=utf-8"},
      {"/a\\b", 404, "", "text/plain; charset=utf-8"},  // a name rule, though no URL may hold it
      {"/.git/config", 404, "", "text/plain; charset=utf-8"},
      {"/missing", 404, "", "text/plain; charset=utf-8"},
      {"/" + std::string(8192, 'a'), 414, "", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.substr(0, 60));
    const Response r = get(c.target);
    EXPECT_EQ(r.head.result_int(), c.status);
    EXPECT_EQ(r.head[http::field::location], c.location);
    EXPECT_EQ(r.head[http::field::content_type], c.content_type);
    EXPECT_EQ(r.head[http::field::content_length], std::to_string(body_of(r).size()));
    expect_common_headers(r);
  }
}

TEST_F(ContentHandlerTest, ServesAFileWholeOrOneRange) {
  struct Case {
    std::optional<std::string> range;
    unsigned status;
    std::string content_range;
    std::string body;
  };
  const Case cases[] = {
      {std::nullopt, 200, "", ten_bytes()},
      {"bytes=0-0", 206, "bytes 0-0/10", "0"},
      {"bytes=5-", 206, "bytes 5-9/10", "56789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=-20", 206, "bytes 0-9/10", ten_bytes()},
      {"bytes=3-100", 206, "bytes 3-9/10", "3456789"},
      {"bytes=10-", 416, "bytes */10", ""},
      {"bytes=0-1,3-4", 416, "bytes */10", ""},
      {"Bytes=0-1", 416, "bytes */10", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.value_or("(no range)"));
    Headers h;
    if (c.range) h.emplace_back(http::field::range, *c.range);
    const Response r = get("/ten.txt", h);
    EXPECT_EQ(r.head.result_int(), c.status);
    EXPECT_EQ(r.head[http::field::content_range], c.content_range);
    EXPECT_EQ(r.head[http::field::content_length], std::to_string(c.body.size()));
    EXPECT_EQ(body_of(r), c.body);
    if (c.status == 416) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(r.body));
    } else {
      EXPECT_EQ(r.head[http::field::accept_ranges], "bytes");
      EXPECT_EQ(r.head[http::field::content_type], "text/plain");
    }
    expect_common_headers(r);
  }
  const Response empty = get("/empty.bin", {{http::field::range, "bytes=0-"}});
  EXPECT_EQ(empty.head.result(), http::status::range_not_satisfiable);
  EXPECT_EQ(empty.head[http::field::content_range], "bytes */0");
  const Response whole_empty = get("/empty.bin");
  EXPECT_EQ(whole_empty.head.result(), http::status::ok);
  EXPECT_EQ(whole_empty.head[http::field::content_length], "0");
  EXPECT_EQ(whole_empty.head[http::field::content_type], "application/octet-stream");
}

TEST_F(ContentHandlerTest, ReadsAheadTheStartOfTheBodyAndLeavesTheRestOpen) {
  const std::string big = pattern(200'000);
  const Response small = get("/ten.txt");
  const auto& small_body = std::get<FileBody>(small.body);
  EXPECT_EQ(small_body.prefetched, ten_bytes());
  EXPECT_EQ(small_body.length, 0u);

  const Response whole = get("/big.bin");
  const auto& body = std::get<FileBody>(whole.body);
  EXPECT_EQ(body.prefetched, big.substr(0, PREFETCH_BYTES));
  EXPECT_EQ(body.offset, PREFETCH_BYTES);
  EXPECT_EQ(body.length, big.size() - PREFETCH_BYTES);
  EXPECT_EQ(body_of(whole), big);

  const Response tail = get("/big.bin", {{http::field::range, "bytes=100001-"}});
  EXPECT_EQ(tail.head[http::field::content_range], "bytes 100001-199999/200000");
  EXPECT_EQ(std::get<FileBody>(tail.body).prefetched.substr(0, 16), big.substr(100001, 16));
  EXPECT_EQ(body_of(tail), big.substr(100001));

  const Response middle = get("/big.bin", {{http::field::range, "bytes=70000-70009"}});
  EXPECT_EQ(std::get<FileBody>(middle.body).prefetched, big.substr(70000, 10));
  EXPECT_EQ(std::get<FileBody>(middle.body).length, 0u);
}

TEST_F(ContentHandlerTest, HeadKeepsTheHeadersOfTheGetWithoutABody) {
  const std::pair<std::string, Headers> cases[] = {
      {"/ten.txt", {}},
      {"/ten.txt", {{http::field::range, "bytes=2-4"}}},
      {"/ten.txt", {{http::field::range, "bytes=20-"}}},
      {"/big.bin", {}},
      {"/sub/", {}},
      {"/sub", {}},
      {"/missing", {}},
  };
  for (const auto& [target, headers] : cases) {
    SCOPED_TRACE(target);
    const Response g = request(http::verb::get, target, headers);
    const Response h = request(http::verb::head, target, headers);
    EXPECT_EQ(h.head.result(), g.head.result());
    for (auto field : {http::field::content_length, http::field::content_type, http::field::content_range,
                       http::field::accept_ranges, http::field::location}) {
      EXPECT_EQ(h.head[field], g.head[field]) << field;
    }
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h.body));
    expect_common_headers(h);
  }
}

TEST_F(ContentHandlerTest, ParallelListingsOfOneFolderAreComplete) {
  for (int i = 0; i < 300; ++i) folder_.file("entry" + std::to_string(i));
  const std::string expected = body_of(get("/"));
  ASSERT_NE(expected.find("entry299"), std::string::npos);

  // Tasks hand back copies of what they got, so the bodies are read there.
  auto fetch = [this]() -> runtime::Awaitable<std::string> {
    http::fields headers;
    headers.insert(http::field::host, "localhost:43210");
    co_return body_of(co_await handler_->handle(http::verb::get, "/", headers));
  };
  std::vector<runtime::Task<std::string>> tasks;
  for (int i = 0; i < 32; ++i) tasks.push_back(runtime::spawn_task(runtime_.executor(), fetch()));
  for (auto& t : tasks) {
    auto r = runtime::wait_on_future(runtime_.executor(), runtime::join_task(t));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), expected);
  }
}

TEST(FileResponse, AFailedFirstReadIsAnInternalError) {
  TempDir folder;
  // A directory opened for reading: every read fails with EISDIR.
  OpenedFile unreadable{FileDescriptor(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), 10,
                        "text/plain"};
  const Response r = file_response(std::move(unreadable), Whole{}, true);
  EXPECT_EQ(r.head.result(), http::status::internal_server_error);
  EXPECT_EQ(std::get<std::string>(r.body), "Internal Server Error");
}

// A file whose pages are not in the page cache is read on the blocking
// pool; the response is the same as from the cache.
TEST_F(ContentHandlerTest, ReadsAFileThatIsNotInThePageCacheLikeOneThatIs) {
  const std::string big = pattern(200'000);
  const std::pair<std::string, Headers> cases[] = {
      {"/big.bin", {}},
      {"/big.bin", {{http::field::range, "bytes=70000-70009"}}},
      {"/sub/page.html", {}},
  };
  for (const auto& [target, headers] : cases) {
    const Response cached = get(target, headers);
    {
      const std::string path = (folder_.path() / target.substr(1)).string();
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
    const Response cold = get(target, headers);
    EXPECT_EQ(cold.head.result(), cached.head.result()) << target;
    EXPECT_EQ(cold.head[http::field::content_range], cached.head[http::field::content_range]) << target;
    EXPECT_EQ(cold.head[http::field::content_length], cached.head[http::field::content_length]) << target;
    EXPECT_EQ(body_of(cold), body_of(cached)) << target;
  }
  EXPECT_EQ(body_of(get("/big.bin")), big);
}

}  // namespace
}  // namespace lumenkiln::preview
