#pragma once

#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/updater/update_status.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/async_semaphore.hpp"
#include "runtime/expected.hpp"

namespace lumenkiln::desktop {

// The two holds of one running install: the exclusive hold of update_gate,
// then the update permit. Taken permit first, released gate first, when the
// value is dropped.
struct InstallHolds {
  InstallHolds(runtime::RwlockWriteGuard gate_hold, runtime::SemaphorePermit update_permit)
      : gate(std::move(gate_hold)), permit(std::move(update_permit)) {}
  InstallHolds(InstallHolds&&) noexcept = default;
  InstallHolds& operator=(InstallHolds&&) = delete;
  ~InstallHolds() {
    gate.release();
    permit.release();
  }

  runtime::RwlockWriteGuard gate;
  runtime::SemaphorePermit permit;
};

// The install's preconditions, in order, none of them waited on: the update
// permit (taken: the record as it stands, unchanged), update_gate exclusively
// (held by a folder operation), an application that is not exiting, and no
// running preview. Each refusal after the first records its message with
// fail_update and answers that copy; whatever was taken is released after it.
runtime::Awaitable<runtime::Expected<InstallHolds, UpdateStatus>> acquire_install_holds(DesktopState& state);

}  // namespace lumenkiln::desktop
