/*
 * Checks the page server from request path to response, then the parts beneath it: the policy
 * header, the embedded file table and the Brotli decoder. The server tests build their files with
 * site() and pass the same policy, so a difference in the result comes from the request path. The
 * later tests build their own small inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "page_fixture.hpp"
#include "shell/page_request.hpp"

namespace lumenkiln::shell {
namespace {

using testing::PageFixture;

// Names both script-src and style-src, so a hash joins an existing directive here; PagePolicyTest
// covers the case where the directive has to be added.
constexpr std::string_view policy = "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'";
// The single quotes are part of the value, since page_policy_header copies a source into the
// header as it stands.
constexpr std::string_view script_hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Holds a file for each lookup step: an exact name, one reached through ".html", one through
// "/index.html", and a name with a space for decoding. "/broken.js" is listed apart, as a file
// whose content cannot be read.
PageFixture site() {
  return PageFixture({{"/index.html", "<main>index</main>"},
                      {"/assets/index-abc.js", "console.log(1)"},
                      {"/assets/index-abc.css", "body{}"},
                      {"/icon.svg", "<svg/>"},
                      {"/guide.html", "<main>guide</main>"},
                      {"/docs/index.html", "<main>docs</main>"},
                      {"/space name.txt", "spaced"}},
                     {"/broken.js"}, {CspHash{CspHash::Kind::Script, script_hash}});
}

// The served path shows which candidate answered. "/broken.js" runs through all four: itself,
// "/broken.js.html", "/broken.js/index.html" and at last "/index.html".
TEST(PageServerTest, LooksUpWithTheFallbacksInOrder) {
  const auto fixture = site();
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/assets/index-abc.js/", "/assets/index-abc.js"},  // one trailing "/" is dropped
      {"/guide", "/guide.html"},                           // then ".html"
      {"/docs", "/docs/index.html"},                       // then "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/space%20name.txt", "/space name.txt"},  // the path is percent-decoded
      {"/assets/index-zzz.js", "/index.html"},   // absent: the page itself
      {"/broken.js", "/index.html"},             // bytes that do not decode count as absent
      {"/%zz", "/index.html"},                   // a stray "%" stays as it is
      {"assets/index-abc.css", "/assets/index-abc.css"},  // the key gains its leading "/"
  };
  for (const auto& c : cases) {
    auto response = serve_page_file(fixture.files(), c.request, policy);
    // Stops the test on an empty result, because the next line dereferences it.
    ASSERT_TRUE(response) << c.request;
    EXPECT_EQ(response->path, c.served) << c.request;
  }
}

TEST(PageServerTest, ServesTheDecompressedBytesWithTheirType) {
  const auto fixture = site();
  auto script = serve_page_file(fixture.files(), "/assets/index-abc.js", policy);
  ASSERT_TRUE(script);
  EXPECT_EQ(text_of(script->body), "console.log(1)");
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_EQ(serve_page_file(fixture.files(), "/assets/index-abc.css", policy)->content_type, "text/css");
  EXPECT_EQ(serve_page_file(fixture.files(), "/icon.svg", policy)->content_type, "image/svg+xml");
  // The request "/" has no extension; the type comes from "/index.html", the file that answered.
  EXPECT_EQ(serve_page_file(fixture.files(), "/", policy)->content_type, "text/html");
}

TEST(PageServerTest, OnlyPagesCarryThePolicyWithTheScriptHash) {
  const auto fixture = site();
  auto page = serve_page_file(fixture.files(), "/", policy);
  // Both levels are checked before the double dereference below: that a file answered, and that it
  // carries a policy.
  ASSERT_TRUE(page && page->content_security_policy);
  EXPECT_EQ(*page->content_security_policy,
            "default-src 'none'; script-src 'self' " + std::string(script_hash) + "; style-src 'self' 'unsafe-inline'");
  // A fallback to the page carries the policy as well.
  EXPECT_TRUE(serve_page_file(fixture.files(), "/assets/missing.js", policy)->content_security_policy);
  for (const char* file : {"/assets/index-abc.js", "/assets/index-abc.css", "/icon.svg"}) {
    EXPECT_FALSE(serve_page_file(fixture.files(), file, policy)->content_security_policy) << file;
  }
}

// With "/index.html" unreadable the last fallback fails too, so "/nothing" gets no response, while
// "/other" is still found as "/other.html" before that step is reached.
TEST(PageServerTest, FailsWhenEvenTheIndexIsMissing) {
  PageFixture fixture({{"/other.html", "x"}}, {"/index.html"});
  EXPECT_FALSE(serve_page_file(fixture.files(), "/nothing", policy));
  EXPECT_TRUE(serve_page_file(fixture.files(), "/other", policy));
}

// The style hash stands between the two script hashes, which shows that they are sorted by kind
// and keep their order within a kind.
TEST(PagePolicyTest, AddsHashesToTheirDirectives) {
  const std::vector<CspHash> hashes = {{CspHash::Kind::Script, "'sha256-s1'"},
                                       {CspHash::Kind::Style, "'sha256-c1'"},
                                       {CspHash::Kind::Script, "'sha256-s2'"}};
  EXPECT_EQ(page_policy_header("default-src 'none'; script-src 'self'; style-src 'self'", hashes),
            "default-src 'none'; script-src 'self' 'sha256-s1' 'sha256-s2'; style-src 'self' 'sha256-c1'");
  // No hashes: the policy as configured.
  EXPECT_EQ(page_policy_header("default-src 'none'; script-src 'self'", {}), "default-src 'none'; script-src 'self'");
  // A missing directive is added; stray separators and blanks go.
  EXPECT_EQ(page_policy_header(" default-src 'none' ;; ", hashes),
            "default-src 'none'; script-src 'sha256-s1' 'sha256-s2'; style-src 'sha256-c1'");
}

// entries() is expected to hand out the stored, compressed bytes, while get() returns the
// decompressed text. The hashes of a page are the global ones followed by its own: one for
// "/index.html", which has none of its own, and two for "/other.html".
TEST(EmbeddedPageFilesTest, ListsStoredBytesAndHashesPerPage) {
  const std::vector<std::uint8_t> stored = testing::brotli_compress("<p>");
  static constexpr CspHash global[] = {{CspHash::Kind::Script, "'sha256-g'"}};
  static constexpr CspHash own[] = {{CspHash::Kind::Style, "'sha256-own'"}};
  const PageCspHashes pages[] = {{"/index.html", {}}, {"/other.html", own}};
  const EmbeddedFile files[] = {{"/index.html", stored}};
  EmbeddedPageFiles table(files, global, pages);

  auto entries = table.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/index.html");
  EXPECT_EQ(entries[0].stored.size(), stored.size());
  EXPECT_EQ(text_of(*table.get("/index.html")), "<p>");
  EXPECT_FALSE(table.get("/nope"));

  EXPECT_EQ(table.csp_hashes("/index.html").size(), 1u);
  // "/other.html" has hashes but no file in the table, so the two lookups do not depend on each
  // other.
  auto other = table.csp_hashes("/other.html");
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].source, "'sha256-g'");
  EXPECT_EQ(other[1].source, "'sha256-own'");
}

// A damaged stream has to fail as a whole instead of giving partial output. The input is 100000 +
// 3 = 100003 bytes long and shrinks a great deal, so the decoder also has to cope with output far
// larger than its input.
TEST(BrotliTest, RefusesTruncatedAndTrailingBytes) {
  auto stored = testing::brotli_compress(std::string(100000, 'x') + "end");
  EXPECT_EQ(brotli_decompress(stored)->size(), 100003u);
  auto cut = stored;
  // One missing byte at the end is enough to make the stream incomplete.
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(brotli_decompress(cut));
  auto longer = stored;
  // The stream itself is complete here; the extra byte after its end is what must be refused.
  longer.push_back(0);
  EXPECT_FALSE(brotli_decompress(longer));
  EXPECT_FALSE(brotli_decompress({}));
}

}  // namespace
}  // namespace lumenkiln::shell
