#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/dev_page.hpp"

namespace lumenkiln::shell::gtk {
namespace {

TEST(DevPageTest, InlineScriptsAreHashedAsWritten) {
  const std::string ran = "'sha256-DwqCCwuGrUEakwAxEO45bEUUaZXG2JK2oBSHshmRaPk='";
  const std::string empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  struct Case {
    const char* html;
    std::vector<std::string> hashes;
  } cases[] = {
      {"<script>window.inlineRan = true;</script>", {ran}},
      {"<SCRIPT type=\"module\">window.inlineRan = true;</Script>", {ran}},  // tags without case
      {"<script type=\"module\" src=\"/@vite/client\"></script>", {}},    // a script file is admitted by 'self'
      {"<script SRC = '/x.js'></script><script></script>", {empty}},
      {"<script data-src=\"x\">window.inlineRan = true;</script>", {ran}},  // data-src is no src
      {"<scripts>x</scripts><script-x>y</script-x>", {}},                    // other elements
      {"<p>no script</p>", {}},
      {"<script>unclosed", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_script_hashes(c.html), c.hashes) << c.html;
}

TEST(DevPageTest, RequestsGoToTheDevelopmentServerWithPathAndQuery) {
  struct Case {
    const char* uri;
    const char* url;
  } cases[] = {
      {"lumenkiln://localhost/index.html", "http://127.0.0.1:4792/index.html"},
      {"lumenkiln://localhost/", "http://127.0.0.1:4792/"},
      {"lumenkiln://localhost", "http://127.0.0.1:4792/"},
      {"lumenkiln://localhost/src/main.tsx?t=1712", "http://127.0.0.1:4792/src/main.tsx?t=1712"},
      {"lumenkiln://localhost/@vite/client", "http://127.0.0.1:4792/@vite/client"},
      {"lumenkiln://localhost?import", "http://127.0.0.1:4792/?import"},
      {"lumenkiln://localhost/a#frag", "http://127.0.0.1:4792/a"},  // the fragment stays in the page
  };
  for (const auto& c : cases) EXPECT_EQ(dev_server_url("http://127.0.0.1:4792/", c.uri), c.url) << c.uri;
}

}  // namespace
}  // namespace lumenkiln::shell::gtk
