#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumenkiln::preview {

// `bytes` as UTF-8 text: every ill-formed sequence (each maximal subpart of
// one) becomes U+FFFD, the rest is kept as it is.
std::string lossy_utf8(std::string_view bytes);

// The name a preview shows for its folder: the last component of `root`, or
// "静态文件夹" for a path without one (the root folder).
std::string folder_display_name(const std::filesystem::path& root);

}  // namespace lumenkiln::preview
