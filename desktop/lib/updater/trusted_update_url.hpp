#pragma once

#include <cstdint>
#include <string_view>

#include <boost/url/url_view.hpp>

namespace lumenkiln::desktop {

// The update server's host name, fixed when the program is built (the
// LUMENKILN_UPDATE_HOST build setting). It is the only host a download or a
// redirect of the updater may lead to.
extern const std::string_view trusted_update_host;

// The one address the update check asks: "https://" + trusted_update_host +
// "/updates/latest.json". Built from the same setting, so the two never
// differ.
extern const std::string_view update_endpoint;

// The only port, explicit or the scheme's default, that an update address may
// use.
inline constexpr std::uint16_t UPDATE_PORT = 443;

// Whether `url` may be fetched by the updater: no user name, no password, no
// query (not even a bare "?"), the scheme "https", exactly the trusted host
// and port 443. The path and the fragment are not looked at. `url` must come
// from the updater's URL parser, which has lowered the host's case and
// dropped a default port written out.
bool is_trusted_update_url(const boost::urls::url_view& url);

}  // namespace lumenkiln::desktop
