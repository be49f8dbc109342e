/*
 * Checks the update status record by itself, without an application or a server: its JSON form,
 * its starting values and the way UpdateManager changes it. The tests write through lock_status
 * and read back through snapshot, which hands out a copy. That makes it possible to compare whole
 * records and so to show which fields a call leaves alone.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/lib/updater/update_manager.hpp"
#include "desktop/lib/updater/update_status.hpp"

namespace lumenkiln::desktop {
namespace {

// The update check defines PendingUpdate; the record only keeps the pointer,
// so any distinct non-null pointer stands in for it here.
std::shared_ptr<PendingUpdate> some_pending_update() {
  // The aliasing constructor shares ownership of the int but exposes its address under the other
  // type. The int is what gets freed in the end; the pointer may be compared but never
  // dereferenced.
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<PendingUpdate>(owner, reinterpret_cast<PendingUpdate*>(owner.get()));
}

std::string json_of(const UpdateStatus& status) { return boost::json::serialize(serialize_update_status(status)); }

TEST(UpdateStatusTest, InitialRecordWritesAllSevenKeysWithNulls) {
  // The expected string fixes the key order too, and shows that absent values are written as null
  // instead of being left out.
  UpdateManager manager;
  EXPECT_EQ(json_of(manager.snapshot()),
            R"({"phase":"idle","currentVersion":"0.1.2","version":null,"notes":null,)"
            R"("downloaded":0,"total":null,"message":null})");
  EXPECT_EQ(manager.lock_status()->pending_update, nullptr);
  EXPECT_EQ(manager.update_permit->available(), 1U);
}

TEST(UpdateStatusTest, EveryFieldIsWrittenInOrder) {
  UpdateStatus status;
  status.phase = UpdatePhase::Downloading;
  status.current_version = "0.1.2";
  status.version = "0.2.0";
  // Chinese text must come out as it is, while the quotes and the line break are escaped.
  status.notes = "修复 \"引号\"\n换行";
  // The largest 64-bit value, 2^64 - 1, would come out changed if it passed through a signed
  // integer or a double.
  status.downloaded = 18446744073709551615ULL;
  status.total = 4294967296ULL;
  status.message = "正在下载";
  EXPECT_EQ(json_of(status),
            R"({"phase":"downloading","currentVersion":"0.1.2","version":"0.2.0",)"
            R"("notes":"修复 \"引号\"\n换行","downloaded":18446744073709551615,"total":4294967296,)"
            R"("message":"正在下载"})");
}

TEST(UpdateStatusTest, PhasesHaveTheirJsonNames) {
  const std::pair<UpdatePhase, const char*> cases[] = {
      {UpdatePhase::Idle, "idle"},         {UpdatePhase::Checking, "checking"},
      {UpdatePhase::Available, "available"}, {UpdatePhase::UpToDate, "upToDate"},
      {UpdatePhase::Downloading, "downloading"}, {UpdatePhase::Installing, "installing"},
      {UpdatePhase::Error, "error"},
  };
  for (const auto& [phase, name] : cases) EXPECT_EQ(update_phase_json(phase), name);
}

TEST(UpdateStatusTest, FailUpdateChangesOnlyPhaseAndMessage) {
  UpdateManager manager;
  auto pending = some_pending_update();
  {
    // The guard ends with this block; snapshot and fail_update below need the lock for themselves.
    auto record = manager.lock_status();
    record->status.phase = UpdatePhase::Available;
    record->status.version = "0.2.0";
    record->status.notes = "说明";
    record->status.downloaded = 100;
    record->status.total = 200;
    record->pending_update = pending;
  }
  const UpdateStatus before = manager.snapshot();

  const UpdateStatus failed = manager.fail_update("下载或签名验证失败，更新尚未安装，请重试。");

  // Built from the earlier copy with two fields changed, so any other field touched by fail_update
  // breaks the comparison.
  UpdateStatus expected = before;
  expected.phase = UpdatePhase::Error;
  expected.message = "下载或签名验证失败，更新尚未安装，请重试。";
  EXPECT_EQ(failed, expected);
  EXPECT_EQ(manager.snapshot(), expected);
  // A failed install may start again from the same update.
  EXPECT_EQ(manager.lock_status()->pending_update, pending);
  // fail_update leaves the permit to its caller.
  EXPECT_EQ(manager.update_permit->available(), 1U);
}

TEST(UpdateStatusTest, FailUpdateReplacesAnEarlierMessage) {
  UpdateManager manager;
  manager.fail_update("第一条");
  EXPECT_EQ(manager.fail_update("第二条").message, "第二条");
}

TEST(UpdateStatusTest, SetCurrentVersionChangesOnlyThatField) {
  UpdateManager manager;
  manager.set_current_version("9.8.7");
  // A default record with only the version set equals the manager's, so the other fields still
  // have their initial values.
  UpdateStatus expected;
  expected.current_version = "9.8.7";
  EXPECT_EQ(manager.snapshot(), expected);
}

// Unwinding destroys the guard and thereby frees the lock. The phase written before the throw
// stays, as nothing is rolled back.
TEST(UpdateStatusTest, AFailureWhileTheLockWasHeldDoesNotStopLaterCalls) {
  UpdateManager manager;
  EXPECT_THROW(
      {
        auto record = manager.lock_status();
        record->status.phase = UpdatePhase::Checking;
        throw std::runtime_error("escaped");
      },
      std::runtime_error);
  EXPECT_EQ(manager.snapshot().phase, UpdatePhase::Checking);
  EXPECT_EQ(manager.fail_update("失败").phase, UpdatePhase::Error);
  manager.set_current_version("0.1.3");
  EXPECT_EQ(manager.snapshot().current_version, "0.1.3");
}

}  // namespace
}  // namespace lumenkiln::desktop
