#pragma once

#include <optional>
#include <string>

#include "runtime/async_semaphore.hpp"
#include "runtime/oneshot.hpp"
#include "shell/facilities.hpp"

namespace lumenkiln::desktop {

// What the folder dialog hands back: a path, or none when cancelled.
using PickedFolder = std::optional<std::string>;

// The folder dialog's completion callback. It owns the pick's share of
// update_gate and its picker permit, so both outlive the command if need be.
// When run it sends the result, then gives back the share, then the permit;
// the result is dropped if the command no longer waits. When destroyed unrun
// it gives back the share and the permit, then closes the channel, so the
// waiting command learns of the failure only once a new pick can start.
shell::FolderDialogCallback make_pick_folder_callback(runtime::OneshotSender<PickedFolder> sender,
                                                      runtime::RwlockReadGuard gate_share,
                                                      runtime::SemaphorePermit picker_permit);

}  // namespace lumenkiln::desktop
