#include "desktop/lib/updater/update_state.hpp"

#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

CommandResult<UpdateStatus> update_state(const CommandCall& call) {
  return call.app->get_state<DesktopState>().update_manager.snapshot();
}

}  // namespace lumenkiln::desktop
