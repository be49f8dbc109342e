/*
 * Feeds the progress of a running download into the shared status record, from which status
 * replies are copied.
 */
#include "desktop/lib/updater/download_progress.hpp"

#include <limits>

#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/updater/update_messages.hpp"

namespace lumenkiln::desktop {

void on_download_chunk(const shell::AppHandle& app, std::size_t length, std::optional<std::uint64_t> content_length) {
  auto record = app.get_state<DesktopState>().update_manager.lock_status();
  UpdateStatus& status = record->status;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const auto added = static_cast<std::uint64_t>(length);
  // Compares with the room left, because the sum itself could wrap: at 6 below the maximum, adding
  // 4096 gives the maximum.
  status.downloaded = added > most - status.downloaded ? most : status.downloaded + added;
  status.total = content_length;
}

void on_download_finished(const shell::AppHandle& app) {
  app.get_state<DesktopState>().update_manager.lock_status()->status.message.emplace(VERIFYING_DOWNLOAD);
}

}  // namespace lumenkiln::desktop
