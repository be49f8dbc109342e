#include "desktop/lib/reply_records.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>

namespace lumenkiln::desktop {

using Written = runtime::Expected<boost::json::value, std::string>;

Written write_reply(const PreviewSnapshot& reply) {
  boost::json::array previews;
  previews.reserve(reply.previews.size());
  for (const auto& info : reply.previews) previews.emplace_back(preview::serialize_preview_info(info));
  boost::json::object out;
  out.emplace("previews", std::move(previews));
  out.emplace("version", reply.version);
  out.emplace("folderPickerAvailable", reply.folder_picker_available);
  return boost::json::value(std::move(out));
}

Written write_reply(const OkResponse& reply) {
  boost::json::object out;
  out.emplace("ok", reply.ok);
  return boost::json::value(std::move(out));
}

Written write_reply(const PickFolderResponse& reply) {
  boost::json::object out;
  if (!reply.path) {
    out.emplace("path", nullptr);
  } else if (is_valid_utf8(*reply.path)) {
    out.emplace("path", *reply.path);
  } else {
    return runtime::Unexpected(std::string(INVALID_UTF8_PATH_TEXT));
  }
  return boost::json::value(std::move(out));
}

Written write_reply(const StartPreviewResponse& reply) {
  boost::json::object out;
  out.emplace("preview", preview::serialize_preview_info(reply.preview));
  return boost::json::value(std::move(out));
}

Written write_reply(const UpdateStatus& reply) { return boost::json::value(serialize_update_status(reply)); }

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // Payload bits of the lead byte, number of continuation bytes, and the
    // smallest code point that needs that many (anything less is overlong).
    std::uint32_t cp = 0;
    int extra = 0;
    std::uint32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1FU;
      extra = 1;
      min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0FU;
      extra = 2;
      min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07U;
      extra = 3;
      min = 0x10000;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace lumenkiln::desktop
