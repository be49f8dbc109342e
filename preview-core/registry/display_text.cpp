/*
 * Turns a folder's raw name bytes into display text, putting U+FFFD where UTF-8 decoding fails.
 */
#include "preview-core/registry/display_text.hpp"

#include <cstddef>

#include "preview-core/content/utf8.hpp"

namespace lumenkiln::preview {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kRootName = "静态文件夹";

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (step.length != 0) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += kReplacement;
    }
    // A failed step must still consume at least one byte, or this loop never ends.
    i += step.consumed;
  }
  return out;
}

std::string folder_display_name(const std::filesystem::path& root) {
  const auto name = root.filename();
  // Empty for "/" and for paths ending in a slash, such as "/srv/site/".
  if (name.empty()) return std::string(kRootName);
  return lossy_utf8(name.native());
}

}  // namespace lumenkiln::preview
