/*
 * Pins down how address text becomes the normalised form that the updater's other code compares.
 * parse_absolute_url is checked for the exact text it produces and for what it refuses, and
 * resolve_location for turning a redirect's Location into an absolute address in that same form.
 * Rules such as a redirect policy compare scheme and host as plain text, so two spellings of one
 * address must come out alike.
 */
#include "updater/url.hpp"

#include <gtest/gtest.h>

namespace lumenkiln::updater {
namespace {

TEST(UrlTest, NormalisesTheWayTheTrustChecksExpect) {
  // A port is dropped only when it is the default for its own scheme: 443 goes from https but
  // stays on http. It is compared as a number, so 0443 counts as 443. An empty path becomes "/",
  // while a bare "?" is kept.
  struct Row {
    const char* text;
    const char* normalised;
  } rows[] = {
      {"HTTPS://Updates.Example.TEST/a", "https://updates.example.test/a"},
      {"https://updates.example.test:443/a", "https://updates.example.test/a"},
      {"https://updates.example.test:0443/a", "https://updates.example.test/a"},
      {"https://updates.example.test:/a", "https://updates.example.test/a"},
      {"https://updates.example.test:8443/a", "https://updates.example.test:8443/a"},
      {"http://updates.example.test:80/a", "http://updates.example.test/a"},
      {"http://updates.example.test:443/a", "http://updates.example.test:443/a"},
      {"https://updates.example.test", "https://updates.example.test/"},
      {"https://updates.example.test?x", "https://updates.example.test/?x"},
      {"https://updates.%65xample.test/", "https://updates.example.test/"},
      {"https://user:pw@updates.example.test/?", "https://user:pw@updates.example.test/?"},
      // An empty user-info names nobody and is dropped; any other stays.
      {"https://@updates.example.test/a", "https://updates.example.test/a"},
      {"https://:@updates.example.test/a", "https://updates.example.test/a"},
      {"https://user@updates.example.test/a", "https://user@updates.example.test/a"},
      {"https://:pw@updates.example.test/a", "https://:pw@updates.example.test/a"},
      {"https://updates.example.test/a#frag", "https://updates.example.test/a#frag"},
  };
  for (const auto& row : rows) {
    auto url = parse_absolute_url(row.text);
    ASSERT_TRUE(url) << row.text;
    EXPECT_EQ(std::string(url->buffer()), row.normalised) << row.text;
  }
}

TEST(UrlTest, RefusesWhatIsNotAnAbsoluteUrl) {
  // In order: empty text, a path alone, no scheme, a space in the host, a backslash in the path,
  // and an unclosed IPv6 bracket.
  const char* bad[] = {"", "/updates/latest.json", "updates.example.test/a", "https://exa mple.test/",
                       "https://example.test/\\x", "https://[::1/"};
  for (const char* text : bad) EXPECT_FALSE(parse_absolute_url(text)) << text;
}

TEST(UrlTest, ResolvesLocations) {
  // The path and query of the base matter: "c" replaces the last segment "b" and drops "?q", while
  // "?x" keeps the path and replaces just the query. A location starting with "//" inherits https,
  // which is why its port 443 then disappears.
  auto base = *parse_absolute_url("https://updates.example.test/a/b?q");
  struct Row {
    const char* location;
    const char* resolved;
  } rows[] = {
      {"c", "https://updates.example.test/a/c"},
      {"/d", "https://updates.example.test/d"},
      {"../e", "https://updates.example.test/e"},
      {"//Other.Example.test:443/f", "https://other.example.test/f"},
      {"http://updates.example.test/g", "http://updates.example.test/g"},
      {"?x", "https://updates.example.test/a/b?x"},
      {"//:@updates.example.test/h", "https://updates.example.test/h"},
  };
  for (const auto& row : rows) {
    auto url = resolve_location(base, row.location);
    ASSERT_TRUE(url) << row.location;
    EXPECT_EQ(std::string(url->buffer()), row.resolved) << row.location;
  }
  // An absolute location ignores the base but must still parse, so a bad redirect yields no
  // address.
  EXPECT_FALSE(resolve_location(base, "https://bad host/"));
}

}  // namespace
}  // namespace lumenkiln::updater
