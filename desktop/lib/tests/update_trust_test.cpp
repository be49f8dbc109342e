#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "desktop/lib/updater/trusted_update_url.hpp"
#include "desktop/lib/updater/update_client.hpp"
#include "updater/url.hpp"

namespace lumenkiln::desktop {
namespace {

using updater::RedirectAction;

std::string host() { return std::string(trusted_update_host); }

boost::urls::url parsed(const std::string& text) {
  auto url = updater::parse_absolute_url(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : boost::urls::url();
}

TEST(UpdateTrustTest, TheEndpointIsHttpsOnTheTrustedHost) {
  EXPECT_EQ(update_endpoint, "https://" + host() + "/updates/latest.json");
  EXPECT_TRUE(is_trusted_update_url(parsed(std::string(update_endpoint))));
}

TEST(UpdateTrustTest, OnlyHttpsToTheTrustedHostOnPort443WithoutCredentialsOrQuery) {
  std::string upper_host = host();
  for (auto& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    std::string url;
    bool trusted;
  } rows[] = {
      {"https://" + host() + "/files/lumenkiln", true},
      {"https://" + host(), true},
      {"https://" + host() + "/a#fragment?not-a-query", true},
      {"https://" + host() + ":443/a", true},  // the default port, written out
      {"HTTPS://" + upper_host + "/a", true},  // the parser lowers scheme and host
      {"https://@" + host() + "/a", true},   // an empty user-info is dropped by the parser
      {"https://:@" + host() + "/a", true},  // so is an empty user with an empty password
      {"https://user:@" + host() + "/a", false},
      {"https://" + host() + "/a?x=1", false},
      {"https://" + host() + "/a?", false},  // a bare "?" is a query too
      {"https://user@" + host() + "/a", false},
      {"https://user:pw@" + host() + "/a", false},
      {"https://:pw@" + host() + "/a", false},
      {"http://" + host() + "/a", false},
      {"http://" + host() + ":443/a", false},
      {"ftp://" + host() + "/a", false},
      {"https://" + host() + ":8443/a", false},
      {"https://" + host() + ":80/a", false},
      {"https://" + host() + "./a", false},  // a trailing dot is other bytes
      {"https://" + host() + ".evil.test/a", false},
      {"https://evil." + host() + "/a", false},
      {"https://evil.test/" + host(), false},
      {"https://127.0.0.1/a", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_trusted_update_url(parsed(row.url)), row.trusted) << row.url;
}

TEST(UpdateTrustTest, RedirectsStopAfterThreeHopsOrAtAnUntrustedAddress) {
  const auto trusted = parsed("https://" + host() + "/next");
  const auto untrusted = parsed("https://" + host() + ":8443/next");
  // The policy judges by the number of URLs already requested, which includes the first address
  // and not just the redirects.
  std::vector<boost::urls::url> previous;
  // Before the first, second and third redirect one, two and three URLs have
  // been requested; before a fourth, four.
  for (int requested = 1; requested <= 3; ++requested) {
    previous.push_back(parsed("https://" + host() + "/hop/" + std::to_string(requested)));
    EXPECT_EQ(update_redirect_policy(trusted, previous), RedirectAction::Follow) << requested;
    // An untrusted target stops the chain even at the first hop, when the count alone would allow
    // it.
    EXPECT_EQ(update_redirect_policy(untrusted, previous), RedirectAction::Stop) << requested;
  }
  previous.push_back(parsed("https://" + host() + "/hop/4"));
  EXPECT_EQ(update_redirect_policy(trusted, previous), RedirectAction::Stop);
}

}  // namespace
}  // namespace lumenkiln::desktop
