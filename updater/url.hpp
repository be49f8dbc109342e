#pragma once

#include <optional>
#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

namespace lumenkiln::updater {

// Parses an absolute URL (scheme required, fragment allowed) and normalises
// it the way browsers do for the checks that read it: scheme and host in
// lower case, percent-escapes of unreserved characters decoded in the host,
// an explicit default port (443 for https, 80 for http) or an empty port
// dropped, an empty user-info ("@" or ":@" before the host) dropped, and an
// empty path of an http(s) URL written as "/". Nothing when
// the text is not an absolute URL.
std::optional<boost::urls::url> parse_absolute_url(std::string_view text);

// Resolves a "Location" value against the URL that answered with it and
// normalises the result as above. Nothing when it does not resolve to an
// absolute URL.
std::optional<boost::urls::url> resolve_location(const boost::urls::url_view& base, std::string_view location);

}  // namespace lumenkiln::updater
