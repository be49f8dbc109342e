/*
 * Keeps the update status and the pending update behind one mutex, which the methods reach through
 * lock_status.
 */
#include "desktop/lib/updater/update_manager.hpp"

#include <utility>

namespace lumenkiln::desktop {

UpdateManager::UpdateManager() : update_permit(std::make_shared<runtime::AsyncSemaphore>(1)) {
  record_.status.current_version = "0.1.2";
}

StatusGuard UpdateManager::lock_status() { return StatusGuard(status_lock_, record_); }

// The temporary guard lives until the return expression ends, so the copy is complete before the
// mutex is released.
UpdateStatus UpdateManager::snapshot() { return lock_status()->status; }

UpdateStatus UpdateManager::fail_update(std::string_view message) {
  auto record = lock_status();
  record->status.phase = UpdatePhase::Error;
  record->status.message.emplace(message);
  return record->status;
}

void UpdateManager::set_current_version(std::string version) {
  lock_status()->status.current_version = std::move(version);
}

}  // namespace lumenkiln::desktop
