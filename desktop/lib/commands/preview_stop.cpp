#include <utility>

#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

runtime::Awaitable<CommandResult<OkResponse>> preview_stop(CommandCall call, std::string id) {
  auto& state = call.app->get_state<DesktopState>();
  // The core answers only once the preview's server is down.
  if (co_await state.preview_manager.stop(std::move(id))) {
    co_return runtime::Unexpected(command_error(CommandFailure::PreviewGone));
  }
  co_return OkResponse{};
}

}  // namespace lumenkiln::desktop
