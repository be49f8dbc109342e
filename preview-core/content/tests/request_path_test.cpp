/*
 * Checks the path from a raw request path to the names that may be looked up on disk.
 * parse_request_path is run over a table of results and over its two limits, length and segment
 * count; is_safe_segment is then tested directly on single names. Several rows hold two faults at
 * once, or pass one check only to fail a later one, and so fix the order of the checks: which
 * status is returned depends on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview-core/content/request_path.hpp"

namespace lumenkiln::preview {
namespace {

using http_status = boost::beast::http::status;

struct PathCase {
  std::string path;
  std::vector<std::string> segments;  // when `error` is ok
  // Left at ok, the row expects success; with any other status, `segments` is not looked at.
  http_status error = http_status::ok;
};

TEST(ParseRequestPath, TurnsRawPathsIntoSegmentsOrStatuses) {
  // Decoding comes before splitting, so "/a%2Fb" gives two segments and "%2Fa" is accepted
  // although its raw text lacks the slash. A ".." is refused, plain or encoded, and not collapsed:
  // "/a/../b" is a 404, not "/b". Broken escapes and bad UTF-8 are a 400, while a well-formed path
  // with a forbidden name is a 404.
  const PathCase cases[] = {
      {"/", {}},
      {"///", {}},
      {"/a/b/", {"a", "b"}},
      {"//a//b", {"a", "b"}},
      {"/a%2Fb", {"a", "b"}},  // an encoded slash separates like a plain one
      {"/%2F", {}},
      {"%2Fa", {"a"}},  // the decoded text starts with a slash
      {"/a+b", {"a+b"}},
      {"/My%20Dir/x.txt", {"My Dir", "x.txt"}},
      {"/%e6%96%87%E6%A1%A3", {"文档"}},
      {"/文档", {"文档"}},
      {"/COM0/COM10", {"COM0", "COM10"}},
      {"/a%2", {}, http_status::bad_request},
      {"/a%", {}, http_status::bad_request},
      {"/a%zz", {}, http_status::bad_request},
      {"/a%g0", {}, http_status::bad_request},
      {"/%C3%28", {}, http_status::bad_request},      // not UTF-8 once decoded
      {"/%ED%A0%80", {}, http_status::bad_request},   // an encoded surrogate
      {"/%C0%AF", {}, http_status::bad_request},      // an overlong slash
      {"", {}, http_status::bad_request},
      {"a/b", {}, http_status::bad_request},
      {"*", {}, http_status::bad_request},
      {"/.git/config", {}, http_status::not_found},
      {"/a/../b", {}, http_status::not_found},
      {"/a/%2E%2E/b", {}, http_status::not_found},
      {"/CON", {}, http_status::not_found},
      {"/con.txt", {}, http_status::not_found},
      {"/com1.log", {}, http_status::not_found},
      {"/LPT9", {}, http_status::not_found},
      {"/COM%C2%B9", {}, http_status::not_found},
      {"/PROGRA~1", {}, http_status::not_found},
      {"/name.", {}, http_status::not_found},
      {"/name%20", {}, http_status::not_found},
      {"/a:b", {}, http_status::not_found},
      {"/a%5Cb", {}, http_status::not_found},
      {"/a%00b", {}, http_status::not_found},  // never hands a NUL to the file system
      {"/ok/.hidden/%zz", {}, http_status::bad_request},  // escapes are checked before names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = parse_request_path(c.path);
    if (c.error == http_status::ok) {
      // An assertion rather than an expectation, because the next line reads the value and may do
      // so only on success.
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r.value(), c.segments);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ParseRequestPath, LimitsTheRawLength) {
  // The slash counts towards the limit: 1 + 8191 = 8192 bytes, the longest path accepted.
  std::string path = "/" + std::string(MAX_PATH_BYTES - 1, 'a');
  ASSERT_EQ(path.size(), 8192u);
  // A single 8191-byte segment: the length rule alone decides.
  EXPECT_TRUE(parse_request_path(path).has_value());
  path.push_back('a');
  EXPECT_EQ(parse_request_path(path).error(), http_status::uri_too_long);
  // Too long comes before every other check.
  std::string bad = "/%zz" + std::string(MAX_PATH_BYTES, 'a');
  // The bad escape alone would be a 400, so the 414 shows that the length was judged first.
  EXPECT_EQ(parse_request_path(bad).error(), http_status::uri_too_long);
}

TEST(ParseRequestPath, LimitsTheSegmentCount) {
  std::string path;
  // Makes 128 segments in only 256 bytes, far below the length limit, so a 414 further down can
  // come only from the count.
  for (std::size_t i = 0; i < MAX_PATH_SEGMENTS; ++i) path += "/s";
  auto ok = parse_request_path(path);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok.value().size(), 128u);
  // A trailing slash adds no empty segment, so the path stays at the limit.
  EXPECT_EQ(parse_request_path(path + "/").value().size(), 128u);
  EXPECT_EQ(parse_request_path(path + "/s").error(), http_status::uri_too_long);
  // The 129th is judged as a name first.
  EXPECT_EQ(parse_request_path(path + "/.s").error(), http_status::not_found);
}

TEST(IsSafeSegment, HidesNamesThatMustNotAppearInAnAddress) {
  // Device names are matched without regard to case and only up to the first dot: "aux.tar.gz" is
  // refused, "CONSOLE.txt" is not. COM and LPT need exactly one digit from 1 to 9 or a superscript
  // 1, 2 or 3 (the bytes C2 B9, C2 B2 and C2 B3), so "COM0" and "COM10" pass. A tilde is refused
  // only when a digit follows it. The row with the NUL gives its length, since a plain literal
  // would end at "a".
  const std::pair<std::string, bool> cases[] = {
      {"index.html", true},
      {"desktop.ini", true},
      {"Thumbs.db", true},
      {"a b", true},
      {"文档", true},
      {"a~b", true},
      {"~", true},
      {"COM0", true},
      {"COM10", true},
      {"LPT0.txt", true},
      {"CONIN", true},
      {"CONSOLE.txt", true},
      {"nulx", true},
      {"a\xC2\xA0", true},  // a no-break space is not a control character
      {"", false},
      {".", false},
      {"..", false},
      {".git", false},
      {"a.", false},
      {"a ", false},
      {"a:b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"a\tb", false},
      {"a\x7F", false},
      {"a\xC2\x85", false},  // U+0085, a C1 control
      {"a\xC2\x9F", false},
      {"CON", false},
      {"con", false},
      {"Prn.txt", false},
      {"aux.tar.gz", false},
      {"NUL", false},
      {"com1", false},
      {"COM9.log", false},
      {"lpt5", false},
      {"COM\xC2\xB9", false},
      {"LPT\xC2\xB2.txt", false},
      {"COM\xC2\xB3", false},
      {"PROGRA~1", false},
      {"x~0y", false},
  };
  for (const auto& [text, safe] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_safe_segment(text), safe);
  }
}

}  // namespace
}  // namespace lumenkiln::preview
