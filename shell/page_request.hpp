#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_files.hpp"

namespace lumenkiln::shell {

// One answer of the page server.
struct PageResponse {
  std::string path;  // the file that answered, e.g. "/index.html"
  std::vector<std::uint8_t> body;
  std::string_view content_type;
  // The "Content-Security-Policy" header; only pages (".html") carry one.
  std::optional<std::string> content_security_policy;
};

// Answers a request for `request_path`, the percent-encoded path of a URL at
// the page origin. The path loses one trailing "/" and is decoded; an empty
// path stands for "index.html". The file is looked up as it is, then with
// ".html", then with "/index.html", and finally "/index.html" answers. A
// file whose bytes do not decode counts as absent. Nothing when even
// "/index.html" is missing.
std::optional<PageResponse> serve_page_file(const PageFiles& files, std::string_view request_path,
                                            std::string_view policy);

// `policy` with the script hashes added to script-src and the style hashes to
// style-src; a directive that the policy lacks is added.
std::string page_policy_header(std::string_view policy, const std::vector<CspHash>& hashes);

// The media type of a page file, by its extension.
std::string_view page_content_type(std::string_view path);

}  // namespace lumenkiln::shell
