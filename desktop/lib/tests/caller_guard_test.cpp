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
      {"main", "https://lumenkiln.localhost/", true},
      {"main", "http://lumenkiln.localhost/index.html", true},
      // Path, query and fragment are not looked at.
      {"main", "lumenkiln://localhost/some/deep/path?x=1#frag", true},
      {"main", "https://lumenkiln.localhost/?q=%2F#top", true},
      // The scheme's default port is no port; any other is refused.
      {"main", "https://lumenkiln.localhost:443/", true},
      {"main", "http://lumenkiln.localhost:80/", true},
      {"main", "http://lumenkiln.localhost:080/", true},
      {"main", "https://lumenkiln.localhost:80/", false},
      {"main", "http://lumenkiln.localhost:443/", false},
      {"main", "http://lumenkiln.localhost:8080/", false},
      {"main", "http://lumenkiln.localhost:0/", false},
      // 65616 would wrap to 80 in 16 bits.
      {"main", "http://lumenkiln.localhost:65616/", false},
      // The page scheme has no default port.
      {"main", "lumenkiln://localhost:80/", false},
      {"main", "lumenkiln://localhost:1/", false},
      // An empty port is no port.
      {"main", "lumenkiln://localhost:/", true},
      // Credentials are refused.
      {"main", "lumenkiln://user@localhost/", false},
      {"main", "lumenkiln://:secret@localhost/", false},
      {"main", "https://user:pw@lumenkiln.localhost/", false},
      {"main", "https://user@lumenkiln.localhost/", false},
      // Schemes and web hosts compare without case, as the browser normalises them.
      {"main", "LUMENKILN://localhost/", true},
      {"main", "HTTPS://Lumenkiln.LocalHost/", true},
      // The two spellings do not mix.
      {"main", "lumenkiln://lumenkiln.localhost/", false},
      {"main", "https://localhost/", false},
      {"main", "http://127.0.0.1/", false},
      {"main", "https://lumenkiln.localhost.example/", false},
      {"main", "https://evil.lumenkiln.localhost/", false},
      {"main", "https://lumenkiln.localhost./", false},
      {"main", "ftp://lumenkiln.localhost/", false},
      {"main", "file:///index.html", false},
      // No host, or no URL at all.
      {"main", "lumenkiln:///index.html", false},
      {"main", "lumenkiln:index.html", false},
      {"main", "", false},
      {"main", "/index.html", false},
      {"main", "not a url", false},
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
