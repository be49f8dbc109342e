#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/lib/updater/update_status.hpp"
#include "preview-core/registry/preview_info.hpp"
#include "runtime/expected.hpp"

namespace lumenkiln::desktop {

// The page's JSON spelling of the records that cross the bridge: the replies
// that the commands write, and the one record that the page sends, a scope.

// {"id","name","path","port","urls","scope","startedAt"}, in that order.
boost::json::object serialize_preview_info(const preview::PreviewInfo& info);

// Reads the "scope" argument of preview_start: the string "local" or "lan",
// or the generic enumeration form {"local": null} / {"lan": null}. On any
// other value, `error` receives the reader's message (naming the two
// accepted values) and the result is empty.
std::optional<preview::Scope> parse_scope_argument(const boost::json::value* scope, std::string& error);

// The reply of preview_state.
struct PreviewSnapshot {
  std::vector<preview::PreviewInfo> previews;  // newest first
  std::string version;                         // the package version
  bool folder_picker_available = true;
};

// The reply of preview_stop, preview_open and preview_copy.
struct OkResponse {
  bool ok = true;
};

// The reply of preview_pick_folder: the path as the dialog gave it, or none
// when the dialog was cancelled.
struct PickFolderResponse {
  std::optional<std::string> path;
};

// The reply of preview_start.
struct StartPreviewResponse {
  preview::PreviewInfo preview;
};

// The writer's error for a picked path that is not valid UTF-8.
inline constexpr std::string_view INVALID_UTF8_PATH_TEXT = "path contains invalid UTF-8 characters";

// The JSON of each reply, keys in their fixed order and none left out. Only a
// PickFolderResponse can fail to be written (its path is not valid UTF-8).
runtime::Expected<boost::json::value, std::string> write_reply(const PreviewSnapshot& reply);
runtime::Expected<boost::json::value, std::string> write_reply(const OkResponse& reply);
runtime::Expected<boost::json::value, std::string> write_reply(const PickFolderResponse& reply);
runtime::Expected<boost::json::value, std::string> write_reply(const StartPreviewResponse& reply);
runtime::Expected<boost::json::value, std::string> write_reply(const UpdateStatus& reply);

}  // namespace lumenkiln::desktop
