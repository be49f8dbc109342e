#include "desktop/lib/updater/update_install.hpp"

#include <utility>

#include "desktop/lib/caller_guard.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

// Until the install flow exists, an install changes nothing and answers
// the record as it stands.
runtime::Awaitable<CommandResult<UpdateStatus>> update_install(CommandCall call) {
  if (auto refused = authorize_caller(*call.window, *call.app)) co_return runtime::Unexpected(*refused);
  co_return call.app->get_state<DesktopState>().update_manager.snapshot();
}

runtime::Awaitable<void> update_install_handler(std::shared_ptr<shell::Invocation> invocation, CommandCall call) {
  answer(*invocation, co_await update_install(std::move(call)));
}

}  // namespace lumenkiln::desktop
