/*
 * Gathers what an install must hold before it starts, giving up at the first obstacle.
 */
#include "desktop/lib/updater/install_holds.hpp"

#include <string_view>

#include "desktop/lib/updater/update_messages.hpp"

namespace lumenkiln::desktop {

runtime::Awaitable<runtime::Expected<InstallHolds, UpdateStatus>> acquire_install_holds(DesktopState& state) {
  using runtime::Unexpected;
  UpdateManager& manager = state.update_manager;

  auto permit = runtime::semaphore_try_acquire(*manager.update_permit);
  // Another operation owns the record now, so it is copied and not marked as failed.
  if (!permit) co_return Unexpected(manager.snapshot());

  // Declared after the permit, so that it is released first.
  auto gate = runtime::rwlock_try_write(*state.update_gate);
  if (!gate) co_return Unexpected(manager.fail_update(FOLDER_OPERATION_RUNNING));

  if (state.lifecycle.is_exiting()) co_return Unexpected(manager.fail_update(APP_EXITING));

  // The exclusive gate is already held, so no preview_start command can slip in during this wait.
  if (!(co_await state.preview_manager.list()).empty()) co_return Unexpected(manager.fail_update(PREVIEWS_RUNNING));

  co_return InstallHolds(std::move(*gate), std::move(*permit));
}

}  // namespace lumenkiln::desktop
