#pragma once

#include "desktop/lib/command_call.hpp"
#include "desktop/lib/updater/update_status.hpp"

namespace lumenkiln::desktop {

// The current update status. command_dispatch answers it in place, on the
// thread that runs the dispatch, once the caller guard has let it through.
CommandResult<UpdateStatus> update_state(const CommandCall& call);

}  // namespace lumenkiln::desktop
