#pragma once

#include <string_view>

#include "shell/page_files.hpp"

namespace lumenkiln::page {

// The page files of this build, compiled in: "/index.html", the script and
// the style sheet under "/assets/", and "/icon.svg".
const shell::EmbeddedPageFiles& embedded_page_files();

// The content-security hash source of the page's script, "'sha256-…'".
std::string_view embedded_script_hash();

}  // namespace lumenkiln::page
