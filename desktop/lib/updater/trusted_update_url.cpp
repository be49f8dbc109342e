#include "desktop/lib/updater/trusted_update_url.hpp"

#ifndef LUMENKILN_UPDATE_HOST
#error "LUMENKILN_UPDATE_HOST (the update server's host name) is set by the build"
#endif

namespace lumenkiln::desktop {

constinit const std::string_view trusted_update_host = LUMENKILN_UPDATE_HOST;
constinit const std::string_view update_endpoint = "https://" LUMENKILN_UPDATE_HOST "/updates/latest.json";

bool is_trusted_update_url(const boost::urls::url_view& url) {
  // Parsing has already dropped an empty user-info ("https://@host/",
  // "https://:@host/"); whatever user-info is left is a credential.
  if (url.has_userinfo()) return false;
  if (url.has_query()) return false;
  if (url.scheme() != "https") return false;
  // Compared as written after parsing: same length, same bytes.
  if (url.encoded_host() != trusted_update_host) return false;
  const std::uint16_t port = url.has_port() ? url.port_number() : UPDATE_PORT;
  return port == UPDATE_PORT;
}

}  // namespace lumenkiln::desktop
