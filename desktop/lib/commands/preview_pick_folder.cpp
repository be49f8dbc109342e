#include <boost/asio/this_coro.hpp>

#include <utility>

#include "desktop/lib/commands/pick_folder_callback.hpp"
#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

runtime::Awaitable<CommandResult<PickFolderResponse>> preview_pick_folder(CommandCall call) {
  auto& state = call.app->get_state<DesktopState>();

  // The gate before the permit, both only tried.
  auto gate_share = runtime::rwlock_try_read(*state.update_gate);
  if (!gate_share) co_return runtime::Unexpected(command_error(CommandFailure::PickUpdateBusy));
  auto picker_permit = runtime::semaphore_try_acquire(*state.picker_lock);
  if (!picker_permit) {
    gate_share.reset();
    co_return runtime::Unexpected(command_error(CommandFailure::PickerBusy));
  }

  auto channel = runtime::oneshot_channel<PickedFolder>(co_await boost::asio::this_coro::executor);
  shell::FolderDialogSettings settings;
  settings.title = PICK_FOLDER_TITLE;
  if (call.window->has_native_handle()) settings.parent = call.window;
  // From here on the callback owns both holds; the command keeps only the
  // receiving end.
  call.app->show_folder_dialog(std::move(settings),
                               make_pick_folder_callback(std::move(channel.first), std::move(*gate_share),
                                                         std::move(*picker_permit)));

  std::optional<PickedFolder> picked = co_await channel.second.receive();
  if (!picked) co_return runtime::Unexpected(command_error(CommandFailure::PickerFailed));
  // A close request while the dialog was open wins over the choice.
  if (state.lifecycle.is_exiting()) co_return runtime::Unexpected(command_error(CommandFailure::AppExiting));
  co_return PickFolderResponse{std::move(*picked)};
}

}  // namespace lumenkiln::desktop
