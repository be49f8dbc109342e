/*
 * Answers with the registry's current list and the shell's package version; the body has no
 * refusal of its own and reports the picker as available unconditionally.
 */
#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

runtime::Awaitable<CommandResult<PreviewSnapshot>> preview_state(CommandCall call) {
  auto& state = call.app->get_state<DesktopState>();
  PreviewSnapshot snapshot;
  snapshot.previews = co_await state.preview_manager.list();
  snapshot.version = call.app->package_version();
  snapshot.folder_picker_available = true;
  co_return snapshot;
}

}  // namespace lumenkiln::desktop
