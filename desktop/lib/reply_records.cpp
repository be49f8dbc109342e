/*
 * Writes each command's reply as a JSON object for the page, through one overload per reply type.
 * All return the same Expected type, so a caller can treat them alike although just one of them
 * has a failing path. Previews and update status are written by their own serializers and only
 * wrapped here.
 */
#include "desktop/lib/reply_records.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "preview-core/content/utf8.hpp"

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
    // A cancelled dialog is still a success: the key stays and holds null, so the page can tell it
    // from a rejection.
    out.emplace("path", nullptr);
  } else if (preview::is_valid_utf8(*reply.path)) {
    out.emplace("path", *reply.path);
  } else {
    // File names on this platform may hold bytes that are not UTF-8, while JSON text must be
    // UTF-8, so such a path is refused instead of being altered.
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

}  // namespace lumenkiln::desktop
