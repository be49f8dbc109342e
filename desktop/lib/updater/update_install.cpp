#include "desktop/lib/updater/update_install.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/updater/download_progress.hpp"
#include "desktop/lib/updater/install_holds.hpp"
#include "desktop/lib/updater/update_messages.hpp"
#include "runtime/blocking.hpp"

namespace lumenkiln::desktop {
namespace {

// A copy of the pending update, taken under one hold of the lock; the
// pending update itself stays for a later attempt.
std::optional<PendingUpdate> copy_pending_update(UpdateManager& manager) {
  auto record = manager.lock_status();
  if (!record->pending_update) return std::nullopt;
  return *record->pending_update;
}

void begin_download(UpdateManager& manager) {
  auto record = manager.lock_status();
  record->status.phase = UpdatePhase::Downloading;
  record->status.downloaded = 0;
  record->status.total.reset();
  record->status.message.reset();
}

void begin_installing(UpdateManager& manager) {
  auto record = manager.lock_status();
  record->status.phase = UpdatePhase::Installing;
  record->status.message.emplace(INSTALLING);
}

}  // namespace

runtime::Awaitable<CommandResult<UpdateStatus>> update_install(CommandCall call) {
  DesktopState& state = call.app->get_state<DesktopState>();
  UpdateManager& manager = state.update_manager;
  auto& blocking_pool = call.app->runtime().blocking_pool();

  auto acquired = co_await acquire_install_holds(state);
  if (!acquired) co_return acquired.error();
  // Every answer below is copied while the holds are still alive.
  const InstallHolds holds = std::move(acquired).value();

  std::optional<PendingUpdate> update = copy_pending_update(manager);
  if (!update) co_return manager.fail_update(NO_PENDING_UPDATE);

  begin_download(manager);
  // Each callback keeps its own handle of the application. Both run on the
  // blocking-pool thread that performs the download.
  updater::DownloadChunkCallback on_chunk = [app = call.app](std::size_t length,
                                                                    std::optional<std::uint64_t> content_length) {
    on_download_chunk(*app, length, content_length);
  };
  updater::DownloadFinishedCallback on_finished = [app = call.app] { on_download_finished(*app); };
  // Named before it is handed over, as every job here: GCC 12 destroys a
  // closure written out inside a co_await expression twice.
  auto download_job = [update = *update, on_chunk = std::move(on_chunk), on_finished = std::move(on_finished)] {
    return update.download_and_verify(on_chunk, on_finished);
  };
  auto downloaded = co_await runtime::run_blocking(blocking_pool, std::move(download_job));
  // The progress figures stay as the callbacks last wrote them.
  if (!downloaded || !downloaded.value()) co_return manager.fail_update(DOWNLOAD_FAILED);
  std::vector<std::uint8_t> release_file = std::move(downloaded.value()).value();

  // Asked again before anything is stopped; a close request during the
  // download has moved the lifecycle, and then the swap fails.
  if (!(co_await state.preview_manager.list()).empty()) co_return manager.fail_update(PREVIEWS_RUNNING);
  // What can be known of the installer step's success is found out while
  // the previews still run: stopping them closes the registry for the rest
  // of the run.
  auto check_job = [update = *update] { return update.check_install(); };
  auto installable = co_await runtime::run_blocking(blocking_pool, std::move(check_job));
  if (!installable || !installable.value()) co_return manager.fail_update(INSTALL_NOT_POSSIBLE);
  if (!state.lifecycle.try_begin_install()) co_return manager.fail_update(APP_EXITING);

  begin_installing(manager);
  // Closes the registry: no preview starts again in this run.
  co_await state.preview_manager.stop_all();

  auto install_job = [update = std::move(*update), file = std::move(release_file)] {
    return update.run_installer(file);
  };
  auto installed = co_await runtime::run_blocking(blocking_pool, std::move(install_job));
  if (!installed || !installed.value()) {
    state.lifecycle.try_end_failed_install();
    co_return manager.fail_update(INSTALL_FAILED);
  }

  // The new executable is in place; the restart goes through the run events,
  // which let it pass only in ExitApproved. When the shell restarts, the
  // request does not return.
  state.lifecycle.approve_exit();
  call.app->request_restart();
  co_return manager.snapshot();
}

}  // namespace lumenkiln::desktop
