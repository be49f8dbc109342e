#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::shell::gtk {

// The content-security hash sources ("'sha256-…'") of the inline scripts of
// an HTML document: every <script> element without a src attribute, hashed
// over its text exactly as written. The development server puts such
// scripts into its pages (the hot-reload preamble); the development policy
// admits them by their hashes, as the build's policy admits its one script.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The development server's URL of a page request: `dev_url` (ending in "/")
// followed by the request URL's path and query, taken after its authority.
std::string dev_server_url(std::string_view dev_url, std::string_view page_request_uri);

}  // namespace lumenkiln::shell::gtk
