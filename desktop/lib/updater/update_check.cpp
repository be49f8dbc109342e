#include "desktop/lib/updater/update_check.hpp"

#include <optional>
#include <utility>

#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/updater/trusted_update_url.hpp"
#include "desktop/lib/updater/update_client.hpp"
#include "desktop/lib/updater/update_messages.hpp"
#include "runtime/async_semaphore.hpp"
#include "runtime/blocking.hpp"

namespace lumenkiln::desktop {
namespace {

// Forgets the last check's outcome: nothing pending, phase Checking, no
// version, notes, progress or message. The old update is dropped after the
// lock is released.
void reset_for_check(UpdateManager& manager) {
  std::shared_ptr<PendingUpdate> dropped;
  auto record = manager.lock_status();
  dropped = std::move(record->pending_update);
  UpdateStatus& status = record->status;
  status.phase = UpdatePhase::Checking;
  status.version.reset();
  status.notes.reset();
  status.downloaded = 0;
  status.total.reset();
  status.message.reset();
}

// What the check job on the blocking pool ends with.
using CheckResult = runtime::JoinResult<runtime::Expected<std::optional<PendingUpdate>, updater::UpdaterError>>;

// The record to answer once the updater's check has ended.
UpdateStatus record_outcome(UpdateManager& manager, CheckResult& checked) {
  if (!checked || !checked.value()) return manager.fail_update(CHECK_FAILED);
  std::optional<PendingUpdate>& found = *checked.value();
  if (!found) {
    auto record = manager.lock_status();
    record->status.phase = UpdatePhase::UpToDate;
    return record->status;
  }
  if (!is_trusted_update_url(found->download_url())) return manager.fail_update(UNTRUSTED_DOWNLOAD);

  found->set_timeout(UPDATE_DOWNLOAD_TIMEOUT);
  auto pending = std::make_shared<PendingUpdate>(std::move(*found));
  auto record = manager.lock_status();
  record->status.phase = UpdatePhase::Available;
  record->status.version = pending->version();
  record->status.notes = pending->notes();
  // Empty since the reset; a check is the only writer of the pending update.
  record->pending_update = std::move(pending);
  return record->status;
}

}  // namespace

runtime::Awaitable<CommandResult<UpdateStatus>> update_check(CommandCall call) {
  DesktopState& state = call.app->get_state<DesktopState>();
  UpdateManager& manager = state.update_manager;

  // Held until the answer has been copied; another check or an install
  // meanwhile answers the record as it stands.
  auto permit = runtime::semaphore_try_acquire(*manager.update_permit);
  if (!permit) co_return manager.snapshot();

  reset_for_check(manager);
  auto updater = build_updater(state.updater_builder);
  if (!updater) co_return manager.fail_update(CONFIG_FAILED);

  // The request blocks, so it runs on the blocking pool; the updater goes
  // with it and is dropped when the check has ended. The job is named before
  // it is handed over: GCC 12 destroys a closure written out inside a
  // co_await expression twice.
  auto check_job = [checker = std::move(*updater)] { return checker.check(); };
  auto checked = co_await runtime::run_blocking(call.app->runtime().blocking_pool(), std::move(check_job));
  co_return record_outcome(manager, checked);
}

}  // namespace lumenkiln::desktop
