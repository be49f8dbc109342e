#pragma once

#include "desktop/lib/command_call.hpp"
#include "desktop/lib/updater/update_status.hpp"
#include "runtime/async_runtime.hpp"

namespace lumenkiln::desktop {

// Installs the update that the last check found. command_dispatch runs it in
// a task of its own after the caller guard, which alone rejects the call;
// every outcome here is an UpdateStatus.
runtime::Awaitable<CommandResult<UpdateStatus>> update_install(CommandCall call);

}  // namespace lumenkiln::desktop
