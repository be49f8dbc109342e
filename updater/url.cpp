/*
 * Parses or resolves a URL, then passes it through one shared normalisation, so that later
 * comparisons of scheme, host and port see a single spelling.
 */
#include "updater/url.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace lumenkiln::updater {
namespace {

// The scheme is lowered first because the port and path steps compare it with lower-case text.
std::optional<boost::urls::url> normalise(boost::urls::url u) {
  u.normalize_scheme();
  if (u.has_authority()) {
    // "https://@host/" and "https://:@host/" name no user; left in, they
    // would still be sent as an empty Basic credential.
    if (u.has_userinfo() && u.encoded_user().empty() && u.encoded_password().empty()) u.remove_userinfo();
    u.normalize_authority();
    // Only registered names are lowered here; IP addresses skip this step.
    if (u.host_type() == boost::urls::host_type::name) {
      std::string host = u.host_name();
      std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
      u.set_host_name(host);
    }
    bool https = u.scheme() == "https";
    bool http = u.scheme() == "http";
    if (u.has_port() && (u.port().empty() || (https && u.port_number() == 443) || (http && u.port_number() == 80))) {
      u.remove_port();
    }
    if ((https || http) && u.encoded_path().empty()) u.set_path_absolute(true);
  }
  return u;
}

}  // namespace

std::optional<boost::urls::url> parse_absolute_url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  // The parse result is a view into text; copying it gives a URL that owns its characters and can
  // be edited.
  return normalise(boost::urls::url(*parsed));
}

std::optional<boost::urls::url> resolve_location(const boost::urls::url_view& base, std::string_view location) {
  auto ref = boost::urls::parse_uri_reference(location);
  if (!ref) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(base, *ref, out)) return std::nullopt;
  return normalise(std::move(out));
}

}  // namespace lumenkiln::updater
