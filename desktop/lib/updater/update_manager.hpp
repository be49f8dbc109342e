#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/lib/updater/pending_update.hpp"
#include "desktop/lib/updater/update_status.hpp"
#include "runtime/async_semaphore.hpp"

namespace lumenkiln::desktop {

// What status_lock guards: the status record and the update that the last
// successful check found (null when there is none).
struct UpdateRecord {
  UpdateStatus status;
  std::shared_ptr<PendingUpdate> pending_update;
};

// Exclusive access to the UpdateRecord until the guard is dropped.
class StatusGuard {
 public:
  UpdateRecord& operator*() const { return *record_; }
  UpdateRecord* operator->() const { return record_; }

 private:
  friend class UpdateManager;
  StatusGuard(std::mutex& mutex, UpdateRecord& record) : lock_(mutex), record_(&record) {}
  std::unique_lock<std::mutex> lock_;
  UpdateRecord* record_;
};

// The updater's state: one permit shared by check and install, and the
// status record behind a blocking mutex. status_lock is the innermost lock of
// the program: it is held only to read or change a few fields, never across a
// wait and never while another lock is taken.
class UpdateManager {
 public:
  // Idle, currentVersion "0.1.2" until the setup hook records the package's
  // version, nothing pending, the permit free.
  UpdateManager();

  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  // Taken with semaphore_try_acquire by update_check and update_install,
  // never waited on.
  const std::shared_ptr<runtime::AsyncSemaphore> update_permit;

  // Always granted: a failure that escaped an earlier holder leaves the
  // record as that holder left it and does not make later calls fail.
  StatusGuard lock_status();

  // A copy of the status under one hold of the lock.
  UpdateStatus snapshot();

  // phase Error and `message`; every other field and the pending update stay.
  // Returns the status as it stands after the change, from the same hold.
  UpdateStatus fail_update(std::string_view message);

  void set_current_version(std::string version);

 private:
  std::mutex status_lock_;
  UpdateRecord record_;
};

}  // namespace lumenkiln::desktop
