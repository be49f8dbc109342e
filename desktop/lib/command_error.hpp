#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <string_view>

#include "preview-core/registry/preview_info.hpp"

namespace lumenkiln::desktop {

// The refusals that the commands raise themselves, each with one fixed code
// and one fixed message. The preview core's own failures keep the code and
// message of their PreviewError kind.
enum class CommandFailure : std::uint8_t {
  Forbidden,             // FORBIDDEN: the caller is not the main window showing the application's page
  AppExiting,            // SERVER_STOPPED: the application is shutting down
  StartUpdateBusy,       // UPDATE_BUSY: preview_start while an update install holds update_gate
  PickUpdateBusy,        // UPDATE_BUSY: preview_pick_folder while an update install holds update_gate
  PickerBusy,            // PICKER_BUSY: another folder dialog is open
  PickerFailed,          // PICKER_FAILED: the folder dialog could not be run
  InvalidStartPath,      // INVALID_FOLDER: preview_start's path is not absolute or too long
  PreviewGone,           // PREVIEW_NOT_FOUND: preview_stop of an id that is not running
  PreviewAddressGone,    // PREVIEW_NOT_FOUND: preview_open/preview_copy of an id or address not current
  BrowserUnavailable,    // BROWSER_UNAVAILABLE: the opener reported an error
  ClipboardUnavailable,  // CLIPBOARD_UNAVAILABLE: the clipboard write reported an error
};

// The rejection of a command: both texts are fixed, never formatted.
struct CommandError {
  std::string_view code;
  std::string_view message;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

CommandError command_error(CommandFailure failure);
CommandError command_error(preview::PreviewError error);

// {"code": ..., "message": ...}, in that order.
boost::json::object serialize_command_error(const CommandError& error);

}  // namespace lumenkiln::desktop
