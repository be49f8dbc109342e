/*
 * Answers a status query with a copy of the shared record, once the caller guard has passed. It
 * takes no update permit, so a running check or install does not block it.
 */
#include "desktop/lib/updater/update_state.hpp"

#include "desktop/lib/caller_guard.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

CommandResult<UpdateStatus> update_state(const CommandCall& call) {
  if (auto refused = authorize_caller(*call.window, *call.app)) return runtime::Unexpected(*refused);
  return call.app->get_state<DesktopState>().update_manager.snapshot();
}

void update_state_handler(std::shared_ptr<shell::Invocation> invocation, const CommandCall& call) {
  answer(*invocation, update_state(call));
}

}  // namespace lumenkiln::desktop
