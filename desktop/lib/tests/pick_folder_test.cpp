/*
 * Exercises the preview_pick_folder command through command_dispatch, with the fake handle playing
 * the folder dialog. The tests pin the order of the checks: the calling page, then a share of
 * update_gate, then the permit of picker_lock, and only then the dialog. Both holds last while the
 * dialog is open and must be free again once its callback has run or been destroyed. The exit
 * state counts again after the dialog has closed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/tests/command_fixture.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::desktop::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPickerBusy = R"(reject {"code":"PICKER_BUSY","message":"文件夹选择器已经打开。"})";
constexpr const char* kPickUpdateBusy = R"(reject {"code":"UPDATE_BUSY","message":"更新正在进行，请稍后再选择目录。"})";
constexpr const char* kPickerFailed =
    R"(reject {"code":"PICKER_FAILED","message":"无法打开文件夹选择器，请重试或输入目录路径。"})";
constexpr const char* kExiting = R"(reject {"code":"SERVER_STOPPED","message":"应用正在退出，请稍后重新打开。"})";

class PickFolderTest : public CommandTest {
 protected:
  // Starts a pick whose dialog stays open, and waits until it is shown.
  std::shared_ptr<AnswerBox> start_held_pick() {
    // The script is set before the dispatch, because the command may ask for its dialog at any
    // moment after that.
    app_->script_dialog(DialogScript::Hold);
    auto box = start("preview_pick_folder");
    // The dispatch does not wait for the dialog, so this polls up to 1000 times with 2 ms pauses,
    // about two seconds in all.
    for (int i = 0; i < 1000 && !app_->has_held_dialog(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(app_->has_held_dialog());
    return box;
  }

  // Both holds are given back once the dialog's thread has ended.
  void expect_holds_released() {
    // A call that has ended does not prove that the dialog thread has ended too, so the join comes
    // before the two checks.
    app_->join_dialog_threads();
    EXPECT_TRUE(gate_free());
    EXPECT_TRUE(picker_free());
  }
};

TEST_F(PickFolderTest, AnswersThePathAsTheDialogGaveIt) {
  // The empty string is a chosen path and must come back as "", unlike the null of a cancelled
  // dialog. None of these paths needs JSON escaping, so the expected text can be put together by
  // hand.
  const std::string paths[] = {"/home/用户/My Site/", "/", "relative/as/given", ""};
  for (const auto& path : paths) {
    app_->script_dialog(DialogScript::Choose, path);
    EXPECT_EQ(call("preview_pick_folder"), "reply {\"path\":\"" + path + "\"}");
    expect_holds_released();
  }
}

TEST_F(PickFolderTest, CancelAnswersNullPath) {
  app_->script_dialog(DialogScript::Cancel);
  EXPECT_EQ(call("preview_pick_folder"), R"(reply {"path":null})");
  expect_holds_released();
}

TEST_F(PickFolderTest, DialogHasTheTitleAndTheCallingWindowAsParent) {
  app_->script_dialog(DialogScript::Cancel);
  call("preview_pick_folder");
  auto settings = app_->last_dialog_settings();
  EXPECT_EQ(settings.title, PICK_FOLDER_TITLE);
  EXPECT_EQ(settings.title, "选择要预览的文件夹");
  EXPECT_EQ(settings.parent, main_);

  // Without native handles the dialog has no parent.
  auto headless = std::make_shared<FakeWindow>("main", std::string(kPageUrl), false);
  call("preview_pick_folder", {}, headless);
  EXPECT_EQ(app_->last_dialog_settings().parent, nullptr);
  EXPECT_EQ(app_->dialogs_shown(), 2);
}

TEST_F(PickFolderTest, PathThatIsNotUtf8IsRejectedWithTheWritersText) {
  // The escaped bytes are not valid UTF-8. The rejection is a bare JSON string here, not an object
  // with a code.
  app_->script_dialog(DialogScript::Choose, std::string("/home/u/\xed\xa0\x80name"));
  EXPECT_EQ(call("preview_pick_folder"), R"(reject "path contains invalid UTF-8 characters")");
  expect_holds_released();
}

TEST_F(PickFolderTest, OpenDialogHoldsTheGateShareAndThePermit) {
  auto first = start_held_pick();
  EXPECT_FALSE(gate_free());
  EXPECT_FALSE(picker_free());

  // A second pick is refused at once and leaves no share behind.
  EXPECT_EQ(call("preview_pick_folder"), kPickerBusy);
  EXPECT_EQ(app_->dialogs_shown(), 1);
  // A zero limit only looks: refusing the second pick must not have answered the first.
  EXPECT_FALSE(first->wait_answered(0ms));

  app_->finish_held_dialog("/srv/site");
  EXPECT_EQ(finish(first), R"(reply {"path":"/srv/site"})");
  // Only the first pick held the gate; now an update install could take it.
  expect_holds_released();
}

TEST_F(PickFolderTest, StartMayShareTheGateWithAnOpenDialog) {
  test_support::TempDir dir;
  auto pick = start_held_pick();
  const std::string started =
      call("preview_start", args(R"({"path":")" + dir.path().string() + R"(","scope":"local"})"));
  // Searching backwards from position 0 makes this a prefix test, since the rest of the reply,
  // such as the port, can differ between runs.
  EXPECT_EQ(started.rfind("reply {\"preview\":{\"id\":\"preview-1\"", 0), 0U) << started;
  // The start has already been answered, so it is the pick's share that still keeps the gate from
  // being free.
  EXPECT_FALSE(gate_free());
  app_->finish_held_dialog(std::nullopt);
  EXPECT_EQ(finish(pick), R"(reply {"path":null})");
  expect_holds_released();
}

TEST_F(PickFolderTest, ExclusiveGateAnswersUpdateBusyBeforeThePermitIsLookedAt) {
  auto install = runtime::rwlock_try_write(*state_->update_gate);
  ASSERT_TRUE(install);
  EXPECT_EQ(call("preview_pick_folder"), kPickUpdateBusy);
  EXPECT_TRUE(picker_free());

  // Even with the permit out, the gate decides first.
  auto permit = runtime::semaphore_try_acquire(*state_->picker_lock);
  ASSERT_TRUE(permit);
  EXPECT_EQ(call("preview_pick_folder"), kPickUpdateBusy);
  permit.reset();
  EXPECT_EQ(app_->dialogs_shown(), 0);

  install.reset();
  app_->script_dialog(DialogScript::Cancel);
  EXPECT_EQ(call("preview_pick_folder"), R"(reply {"path":null})");
}

TEST_F(PickFolderTest, ForeignPageIsForbiddenBeforeAnyLockIsTried) {
  auto install = runtime::rwlock_try_write(*state_->update_gate);
  // The label is the usual one and only the URL is foreign. With the gate held exclusively, trying
  // it first would have answered UPDATE_BUSY.
  auto foreign = std::make_shared<FakeWindow>("main", std::string("https://example.com/"));
  EXPECT_EQ(call("preview_pick_folder", {}, foreign),
            R"(reject {"code":"FORBIDDEN","message":"此页面不能管理本机预览。"})");
  EXPECT_EQ(app_->dialogs_shown(), 0);
}

TEST_F(PickFolderTest, CallbackDroppedUnrunAnswersPickerFailedAndFreesBoth) {
  app_->script_dialog(DialogScript::DropUnrun);
  EXPECT_EQ(call("preview_pick_folder"), kPickerFailed);
  // This script starts no dialog thread, so there is nothing to join before looking at the holds.
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(picker_free());
  // The next pick is not refused as busy.
  app_->script_dialog(DialogScript::Cancel);
  EXPECT_EQ(call("preview_pick_folder"), R"(reply {"path":null})");
}

TEST_F(PickFolderTest, HeldCallbackDroppedLaterAnswersPickerFailed) {
  auto pick = start_held_pick();
  app_->drop_held_dialog();
  EXPECT_EQ(finish(pick), kPickerFailed);
  expect_holds_released();
}

TEST_F(PickFolderTest, ExitDuringTheDialogDropsTheChoice) {
  auto pick = start_held_pick();
  // The close request comes while the dialog is open; the guard had passed.
  ASSERT_TRUE(state_->lifecycle.try_begin_exit());
  // A usable path is chosen, yet the answer must be the exit error and not that path.
  app_->finish_held_dialog("/srv/site");
  EXPECT_EQ(finish(pick), kExiting);
  expect_holds_released();
}

TEST_F(PickFolderTest, ExitDuringACancelledDialogAnswersServerStopped) {
  auto pick = start_held_pick();
  ASSERT_TRUE(state_->lifecycle.try_begin_exit());
  state_->lifecycle.approve_exit();
  // Without the exit this would answer a null path, so the exit state takes precedence over a
  // cancelled dialog too.
  app_->finish_held_dialog(std::nullopt);
  EXPECT_EQ(finish(pick), kExiting);
  expect_holds_released();
}

TEST_F(PickFolderTest, InstallingUpdateAfterTheDialogStillAnswersThePath) {
  auto pick = start_held_pick();
  // This changes the lifecycle only and does not take update_gate, of which the pick still holds
  // its share. Unlike an exit, it leaves the choice valid.
  ASSERT_TRUE(state_->lifecycle.try_begin_install());
  app_->finish_held_dialog("/srv/site");
  EXPECT_EQ(finish(pick), R"(reply {"path":"/srv/site"})");
  expect_holds_released();
}

}  // namespace
}  // namespace lumenkiln::desktop::testing
