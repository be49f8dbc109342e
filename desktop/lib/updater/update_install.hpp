#pragma once

#include <memory>

#include "desktop/lib/command_call.hpp"
#include "desktop/lib/updater/update_status.hpp"
#include "runtime/async_runtime.hpp"
#include "shell/invocation.hpp"

namespace lumenkiln::desktop {

// Installs the update that the last check found. Rejected only by the caller
// guard; every other outcome is an UpdateStatus.
runtime::Awaitable<CommandResult<UpdateStatus>> update_install(CommandCall call);

// The task that command_dispatch starts for "update_install".
runtime::Awaitable<void> update_install_handler(std::shared_ptr<shell::Invocation> invocation, CommandCall call);

}  // namespace lumenkiln::desktop
