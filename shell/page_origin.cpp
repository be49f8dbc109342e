#include "shell/page_origin.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <optional>

namespace lumenkiln::shell {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The "scheme://authority" at the start of `url`, or nothing when it has no
// authority. What follows the authority (path, query, fragment) is cut off
// unread: the engine hands over page URLs whose query or fragment carry
// characters that a strict parser refuses ("?a=|", "#a#b", "?q=[1]").
std::optional<std::string_view> scheme_and_authority(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const auto end = url.find_first_of("/?#", separator + 3);
  return url.substr(0, end);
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
  const auto origin = scheme_and_authority(url);
  if (!origin) return false;
  auto parsed = boost::urls::parse_uri(*origin);
  if (!parsed) return false;
  const boost::urls::url_view& u = *parsed;
  if (!u.has_authority() || u.has_userinfo()) return false;
  // The scheme compares without case, as the engine normalises it; the
  // page scheme's host is opaque and compared as written. An empty port is
  // no port.
  if (ascii_lower(u.scheme()) != page_scheme) return false;
  if (u.encoded_host() != "localhost") return false;
  return !u.has_port() || u.port().empty();
}

}  // namespace lumenkiln::shell
