#include "preview-core/lib/display_text.hpp"

#include <cstddef>

namespace lumenkiln::preview {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kRootName = "静态文件夹";

bool continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must fall
    // in, which rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t valid = 1;  // bytes of the sequence that are well-formed so far
    if (length != 0 && i + 1 < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second >= low && second <= high) {
        valid = 2;
        while (valid < length && i + valid < bytes.size() &&
               continuation(static_cast<unsigned char>(bytes[i + valid]))) {
          ++valid;
        }
      }
    }
    if (length != 0 && valid == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += valid;
  }
  return out;
}

std::string folder_display_name(const std::filesystem::path& root) {
  const auto name = root.filename();
  if (name.empty()) return std::string(kRootName);
  return lossy_utf8(name.native());
}

}  // namespace lumenkiln::preview
