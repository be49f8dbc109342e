#include <gtest/gtest.h>

#include <string_view>

#include "desktop/lib/caller_guard.hpp"

namespace lumenkiln::desktop {
namespace {

TEST(CallerGuardTest, PageSchemeIsTheShellsOwn) { EXPECT_EQ(page_scheme, "lumenkiln"); }

TEST(CallerGuardTest, TrustsOnlyTheMainWindowOnThePageOrigin) {
  struct Case {
    std::string_view label;
    std::string_view url;
    bool trusted;
  };
  const Case cases[] = {
      {"main", "lumenkiln://localhost/index.html", true},
      {"main", "lumenkiln://localhost", true},
      // Path, query and fragment are not looked at, not even for characters
      // that a strict parser refuses.
      {"main", "lumenkiln://localhost/some/deep/path?x=1#frag", true},
      {"main", "lumenkiln://localhost/?a=|", true},
      {"main", "lumenkiln://localhost/#a#b", true},
      {"main", "lumenkiln://localhost/index.html?q=[1]", true},
      {"main", "lumenkiln://localhost?q=%2F", true},
      {"main", "lumenkiln://localhost#top", true},
      {"main", "lumenkiln://localhost/a b/\\c", true},
      // The page scheme has no default port: any port is refused.
      {"main", "lumenkiln://localhost:80/", false},
      {"main", "lumenkiln://localhost:1/", false},
      {"main", "lumenkiln://localhost:0/?a=|", false},
      // An empty port is no port.
      {"main", "lumenkiln://localhost:/", true},
      // Credentials are refused, even empty ones.
      {"main", "lumenkiln://user@localhost/", false},
      {"main", "lumenkiln://:secret@localhost/", false},
      {"main", "lumenkiln://@localhost/", false},
      {"main", "lumenkiln://localhost@evil/", false},
      // The scheme compares without case; the page scheme's host as written.
      {"main", "LUMENKILN://localhost/", true},
      {"main", "lumenkiln://LOCALHOST/", false},
      // The http(s) spelling of another engine is not served here, so it is
      // not trusted, whatever listens at that name.
      {"main", "https://lumenkiln.localhost/", false},
      {"main", "http://lumenkiln.localhost/index.html", false},
      {"main", "https://lumenkiln.localhost:443/", false},
      {"main", "http://lumenkiln.localhost:80/", false},
      // Other hosts of the page scheme, and other origins.
      {"main", "lumenkiln://lumenkiln.localhost/", false},
      {"main", "lumenkiln://localhost.example/", false},
      {"main", "lumenkiln://127.0.0.1/", false},
      {"main", "https://localhost/", false},
      {"main", "http://127.0.0.1/", false},
      {"main", "http://127.0.0.1:4792/", false},
      {"main", "ftp://lumenkiln.localhost/", false},
      {"main", "file:///index.html", false},
      {"main", "about:blank", false},
      // No host, or no URL at all.
      {"main", "lumenkiln:///index.html", false},
      {"main", "lumenkiln:index.html", false},
      {"main", "lumenkiln:/localhost/", false},
      {"main", "://localhost/", false},
      {"main", "", false},
      {"main", "/index.html", false},
      {"main", "not a url", false},
      {"main", "lumen kiln://localhost/", false},
      // The label is compared exactly.
      {"Main", "lumenkiln://localhost/", false},
      {"main ", "lumenkiln://localhost/", false},
      {"other", "lumenkiln://localhost/", false},
      {"", "lumenkiln://localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_trusted_app_url(c.label, c.url), c.trusted) << "label '" << c.label << "', url '" << c.url << "'";
  }
}

}  // namespace
}  // namespace lumenkiln::desktop
