/*
 * Pins the exact bytes serialize_head produces: status line, fields in the order they were set,
 * then a blank line, even with no fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "preview-core/network/response_head.hpp"

namespace lumenkiln::preview {
namespace {

namespace http = boost::beast::http;

TEST(ResponseHeadTest, StatusLineThenFieldsInOrder) {
  http::response_header<> head;
  head.result(http::status::partial_content);
  head.set(http::field::content_type, "text/plain");
  head.set(http::field::content_range, "bytes 0-4/10");
  head.set("X-Custom", "a\tb");
  head.set(http::field::content_length, std::to_string(5));
  // Old content checks that serialize_head replaces the string instead of appending to it.
  std::string out = "left over";
  serialize_head(head, out);
  EXPECT_EQ(out,
            "HTTP/1.1 206 Partial Content\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Range: bytes 0-4/10\r\n"
            "X-Custom: a\tb\r\n"
            "Content-Length: 5\r\n"
            "\r\n");
}

TEST(ResponseHeadTest, EmptyHeadIsAStatusLine) {
  // No version is set here; Beast's default of 11 gives the HTTP/1.1 expected below.
  http::response_header<> head;
  head.result(http::status::not_found);
  std::string out;
  serialize_head(head, out);
  EXPECT_EQ(out, "HTTP/1.1 404 Not Found\r\n\r\n");
}

}  // namespace
}  // namespace lumenkiln::preview
