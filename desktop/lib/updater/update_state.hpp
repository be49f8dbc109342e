#pragma once

#include <memory>

#include "desktop/lib/command_call.hpp"
#include "desktop/lib/updater/update_status.hpp"
#include "shell/invocation.hpp"

namespace lumenkiln::desktop {

// The current update status, after the caller guard.
CommandResult<UpdateStatus> update_state(const CommandCall& call);

// Answers update_state in place, on the thread that runs the dispatch.
void update_state_handler(std::shared_ptr<shell::Invocation> invocation, const CommandCall& call);

}  // namespace lumenkiln::desktop
