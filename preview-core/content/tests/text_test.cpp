/*
 * Checks the small text helpers behind responses: HTML escaping, the media type of a file name,
 * the plain-text error response and the mapping from errno values to a status. Each test runs a
 * table or list of inputs through one helper and needs neither files nor a runtime.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "preview-core/content/error_response.hpp"
#include "preview-core/content/html_escape.hpp"
#include "preview-core/content/media_type.hpp"

namespace lumenkiln::preview {
namespace {

// Replacing the ampersand after the others would escape their output again, turning "<" into
// "&amp;lt;".
TEST(HtmlEscape, ReplacesTheFiveCharactersAmpersandFirst) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain 文档", "plain 文档"},
      {"a&b", "a&amp;b"},
      {"<b>\"x\"'y'</b>", "&lt;b&gt;&quot;x&quot;&#39;y&#39;&lt;/b&gt;"},
      {"&amp;", "&amp;amp;"},  // an entity in a name is text, escaped again
      {"&&<", "&amp;&amp;&lt;"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(html_escape(in), out) << in;
    // The size function must agree with the escaped text in bytes: "a&b" grows from 3 to 7.
    EXPECT_EQ(html_escaped_size(in), out.size()) << in;
  }
}

// Only the part after the last dot decides, so "script.js.map" is looked up as map. A name with no
// extension, an empty one or an unknown one falls back to application/octet-stream, and a percent
// sign is not decoded.
TEST(MediaType, LooksUpTheLastExtensionWithoutRegardToCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "text/html"},
      {"a.htm", "text/html"},
      {"style.css", "text/css"},
      {"app.js", "text/javascript"},
      {"mod.mjs", "application/javascript"},
      {"data.json", "application/json"},
      {"logo.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"notes.txt", "text/plain"},
      {"README.md", "text/markdown"},
      {"clip.mp4", "video/mp4"},
      {"doc.pdf", "application/pdf"},
      {"m.wasm", "application/wasm"},
      {"f.woff2", "font/woff2"},
      {"LOGO.PNG", "image/png"},
      {"Page.HtMl", "text/html"},
      {"archive.tar.gz", "application/gzip"},
      {"script.js.map", "application/json"},
      {"Makefile", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"a.unknownext", "application/octet-stream"},
      {"a.averyveryverylongextension", "application/octet-stream"},
      {"a.ht%6Dl", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(media_type_for(name), type) << name;
}

TEST(ErrorResponse, IsTheReasonPhraseAsPlainText) {
  const std::pair<unsigned, std::string> cases[] = {
      {400, "Bad Request"},       {403, "Forbidden"},      {404, "Not Found"},
      {405, "Method Not Allowed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {500, "Internal Server Error"}, {299, "Request failed"},  // a status without a phrase
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    // The cast also works for 299, which has no enumerator, because the enumeration has a fixed
    // unsigned underlying type.
    const Response r = error_response(static_cast<http::status>(code));
    EXPECT_EQ(r.head.result_int(), code);
    EXPECT_EQ(r.head[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(r.head[http::field::content_length], std::to_string(text.size()));
    ASSERT_TRUE(std::holds_alternative<std::string>(r.body));
    EXPECT_EQ(std::get<std::string>(r.body), text);
  }
}

TEST(IoErrorStatus, OnlyDeniedPermissionIsForbidden) {
  EXPECT_EQ(io_error_status(EACCES), http::status::forbidden);
  EXPECT_EQ(io_error_status(EPERM), http::status::forbidden);
  // Everything else becomes a 404, even running out of descriptors (EMFILE) or an errno of 0.
  for (int e : {ENOENT, ENOTDIR, ELOOP, EISDIR, EIO, ENXIO, EMFILE, 0}) {
    EXPECT_EQ(io_error_status(e), http::status::not_found) << e;
  }
}

}  // namespace
}  // namespace lumenkiln::preview
