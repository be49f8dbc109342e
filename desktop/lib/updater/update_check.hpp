#pragma once

#include <memory>

#include "desktop/lib/command_call.hpp"
#include "desktop/lib/updater/update_status.hpp"
#include "runtime/async_runtime.hpp"
#include "shell/invocation.hpp"

namespace lumenkiln::desktop {

// Asks the update server for a newer release. Rejected only by the caller
// guard; every other outcome is an UpdateStatus.
runtime::Awaitable<CommandResult<UpdateStatus>> update_check(CommandCall call);

// The task that command_dispatch starts for "update_check".
runtime::Awaitable<void> update_check_handler(std::shared_ptr<shell::Invocation> invocation, CommandCall call);

}  // namespace lumenkiln::desktop
