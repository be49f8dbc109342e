#pragma once

#include <memory>

#include "desktop/lib/app_lifecycle.hpp"
#include "desktop/lib/updater/update_manager.hpp"
#include "preview-core/registry/preview_manager.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/async_semaphore.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::desktop {

// The application's one managed state, built once before the shell and
// shared for the life of the process. No member is ever replaced; each
// synchronises itself and no lock covers two of them.
struct DesktopState {
  // `updater` is the updater as start-up built it from the package; it
  // becomes updater_builder.
  DesktopState(runtime::AsyncRuntime& runtime, updater::UpdaterBuilder updater);

  DesktopState(const DesktopState&) = delete;
  DesktopState& operator=(const DesktopState&) = delete;

  preview::PreviewManager preview_manager;
  // One folder dialog at a time. Its permits are owned: the folder picker
  // moves its permit into the dialog's completion callback.
  const std::shared_ptr<runtime::AsyncSemaphore> picker_lock;
  // Keeps folder operations (a pick, a start) and an update install apart:
  // shared for the former, exclusive for the latter, only ever tried.
  const std::shared_ptr<runtime::AsyncRwlock> update_gate;
  UpdateManager update_manager;
  AppLifecycle lifecycle;
  // Pre-filled from the package's updater settings and version, with the
  // file an install replaces; each check builds its updater from a copy
  // (build_updater).
  const updater::UpdaterBuilder updater_builder;
};

}  // namespace lumenkiln::desktop
