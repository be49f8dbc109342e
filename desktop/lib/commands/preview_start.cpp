#include <filesystem>
#include <string>
#include <utility>

#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

bool is_acceptable_start_path(std::string_view path) {
  return path.size() <= MAX_START_PATH_BYTES && !path.empty() && path.front() == '/';
}

runtime::Awaitable<CommandResult<StartPreviewResponse>> preview_start(CommandCall call, std::string path,
                                                                      preview::Scope scope) {
  auto& state = call.app->get_state<DesktopState>();

  // The gate is tried before the path is looked at, and its share is kept
  // through the whole core start, so no update install can begin meanwhile.
  auto gate = runtime::rwlock_try_read(*state.update_gate);
  if (!gate) co_return runtime::Unexpected(command_error(CommandFailure::StartUpdateBusy));
  if (!is_acceptable_start_path(path)) co_return runtime::Unexpected(command_error(CommandFailure::InvalidStartPath));
  // No file name holds a NUL byte, and the system calls would cut the path
  // short at it and preview another folder: such a path names no folder.
  if (path.find('\0') != std::string::npos) {
    co_return runtime::Unexpected(command_error(preview::PreviewError::InvalidFolder));
  }

  auto started = co_await state.preview_manager.start(std::filesystem::path(std::move(path)), scope);
  gate.reset();
  if (!started) co_return runtime::Unexpected(command_error(started.error()));
  co_return StartPreviewResponse{std::move(started).value()};
}

}  // namespace lumenkiln::desktop
