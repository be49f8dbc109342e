#include "desktop/lib/updater/update_check.hpp"

#include <utility>

#include "desktop/lib/caller_guard.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

// Until the update server is reached, a check changes nothing and answers
// the record as it stands.
runtime::Awaitable<CommandResult<UpdateStatus>> update_check(CommandCall call) {
  if (auto refused = authorize_caller(*call.window, *call.app)) co_return runtime::Unexpected(*refused);
  co_return call.app->get_state<DesktopState>().update_manager.snapshot();
}

runtime::Awaitable<void> update_check_handler(std::shared_ptr<shell::Invocation> invocation, CommandCall call) {
  answer(*invocation, co_await update_check(std::move(call)));
}

}  // namespace lumenkiln::desktop
