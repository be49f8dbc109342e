#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/lib/updater/update_status.hpp"
#include "preview-core/lib/preview_info.hpp"
#include "runtime/expected.hpp"

namespace lumenkiln::desktop {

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
