#include "desktop/lib/caller_guard.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <string>

#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The port text is digits only; an empty one is no port. Leading zeros do
// not make another number.
bool port_is(std::string_view port, std::string_view number) {
  while (!port.empty() && port.front() == '0') port.remove_prefix(1);
  return port == number;
}

}  // namespace

bool is_trusted_app_url(std::string_view label, std::string_view url) {
  if (label != "main") return false;
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  const boost::urls::url_view& u = *parsed;
  if (!u.encoded_user().empty() || u.has_password()) return false;
  if (!u.has_authority() || u.encoded_host().empty()) return false;

  // Schemes compare without case; so do the hosts of http and https, which
  // the browser lower-cases and percent-decodes. The page scheme's host is
  // opaque and compared as written.
  const std::string scheme = ascii_lower(u.scheme());
  const std::string_view port = u.has_port() ? std::string_view(u.port()) : std::string_view();
  if (scheme == page_scheme) {
    return u.encoded_host() == "localhost" && port.empty();
  }
  const bool https = scheme == "https";
  if (!https && scheme != "http") return false;
  if (ascii_lower(u.host()) != std::string(page_scheme) + ".localhost") return false;
  return port.empty() || port_is(port, https ? "443" : "80");
}

std::optional<CommandError> authorize_caller(const shell::Window& window, const shell::AppHandle& app) {
  const std::optional<std::string> url = window.current_url();
  if (!url || !is_trusted_app_url(window.label(), *url)) return command_error(CommandFailure::Forbidden);
  if (app.get_state<DesktopState>().lifecycle.is_exiting()) return command_error(CommandFailure::AppExiting);
  return std::nullopt;
}

}  // namespace lumenkiln::desktop
