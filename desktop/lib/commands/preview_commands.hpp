#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/lib/command_call.hpp"
#include "desktop/lib/reply_records.hpp"
#include "preview-core/registry/preview_info.hpp"
#include "runtime/async_runtime.hpp"

namespace lumenkiln::desktop {

// The six preview commands. Each ends with its reply record or one
// CommandError; command_dispatch has decoded the arguments and run the caller
// guard before the body.

// The running previews, the package version and folderPickerAvailable.
runtime::Awaitable<CommandResult<PreviewSnapshot>> preview_state(CommandCall call);

// The largest accepted path of preview_start, in bytes of its UTF-8 text.
inline constexpr std::size_t MAX_START_PATH_BYTES = 16384;

// preview_start's own path rule: absolute (on this platform, beginning with
// "/") and at most MAX_START_PATH_BYTES long. Nothing is trimmed or
// normalised, and whether the folder exists is the core's question.
bool is_acceptable_start_path(std::string_view path);

// Starts a preview of `path` with `scope` (or answers the running one),
// holding a share of update_gate for the whole start.
// Errors: UPDATE_BUSY, INVALID_FOLDER, and the core's start failures.
runtime::Awaitable<CommandResult<StartPreviewResponse>> preview_start(CommandCall call, std::string path,
                                                                      preview::Scope scope);

// Stops the preview `id`. Error: PREVIEW_NOT_FOUND.
runtime::Awaitable<CommandResult<OkResponse>> preview_stop(CommandCall call, std::string id);

// Opens, or copies, `url` when it is one of the current addresses of the
// preview `id`. Errors: PREVIEW_NOT_FOUND, BROWSER_UNAVAILABLE or
// CLIPBOARD_UNAVAILABLE.
runtime::Awaitable<CommandResult<OkResponse>> preview_open(CommandCall call, std::string id, std::string url);
runtime::Awaitable<CommandResult<OkResponse>> preview_copy(CommandCall call, std::string id, std::string url);

// The title of the folder dialog.
inline constexpr std::string_view PICK_FOLDER_TITLE = "选择要预览的文件夹";

// Asks the user for a folder with the shell's folder dialog; null path when
// cancelled. Errors: UPDATE_BUSY, PICKER_BUSY, PICKER_FAILED, SERVER_STOPPED.
runtime::Awaitable<CommandResult<PickFolderResponse>> preview_pick_folder(CommandCall call);

}  // namespace lumenkiln::desktop
