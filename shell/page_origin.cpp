#include "shell/page_origin.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>

namespace lumenkiln::shell {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// An empty port text is no port; leading zeros do not make another number.
bool port_is(std::string_view port, std::string_view number) {
  while (!port.empty() && port.front() == '0') port.remove_prefix(1);
  return port == number;
}

}  // namespace

std::string page_url(std::string_view page) {
  std::string url(page_scheme);
  url += "://localhost/";
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  url += page;
  return url;
}

bool is_page_origin_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  const boost::urls::url_view& u = *parsed;
  if (!u.encoded_user().empty() || u.has_password()) return false;
  if (!u.has_authority() || u.encoded_host().empty()) return false;

  // Schemes compare without case, and so do the hosts of http and https,
  // which the engine lower-cases and percent-decodes; the page scheme's host
  // is opaque and compared as written.
  const std::string scheme = ascii_lower(u.scheme());
  const std::string_view port = u.has_port() ? std::string_view(u.port()) : std::string_view();
  if (scheme == page_scheme) return u.encoded_host() == "localhost" && port.empty();
  const bool https = scheme == "https";
  if (!https && scheme != "http") return false;
  if (ascii_lower(u.host()) != std::string(page_scheme) + ".localhost") return false;
  return port.empty() || port_is(port, https ? "443" : "80");
}

}  // namespace lumenkiln::shell
