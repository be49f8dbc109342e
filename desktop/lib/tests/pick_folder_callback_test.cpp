/*
 * Checks the callback that carries a folder dialog's result to the waiting command, together with
 * a read share of the gate and the picker's only permit. Each test makes a callback, then runs,
 * copies or destroys it, and looks at the channel and at whether both holds came back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "desktop/lib/commands/pick_folder_callback.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::desktop {
namespace {

class PickFolderCallbackTest : public ::testing::Test {
 protected:
  // Takes both holds without waiting and hands them to the callback, so gate_free and picker_free
  // then tell whether the callback still has them.
  shell::FolderDialogCallback make_callback(runtime::OneshotSender<PickedFolder> sender) {
    auto share = runtime::rwlock_try_read(gate_);
    auto permit = runtime::semaphore_try_acquire(picker_);
    EXPECT_TRUE(share && permit);
    return make_pick_folder_callback(std::move(sender), std::move(*share), std::move(*permit));
  }
  bool gate_free() const { return runtime::rwlock_try_write(gate_).has_value(); }
  bool picker_free() const { return picker_.available() == 1; }

  // The outer optional is empty when the channel closed with nothing sent, which differs from a
  // cancelled dialog's answer.
  std::optional<PickedFolder> receive(runtime::OneshotReceiver<PickedFolder>& receiver) {
    return runtime::wait_on_future(runtime_.executor(), receiver.receive());
  }

  runtime::AsyncRuntime runtime_{runtime::AsyncRuntime::Options{2, 2}};
  runtime::AsyncRwlock gate_;
  runtime::AsyncSemaphore picker_{1};
};

TEST_F(PickFolderCallbackTest, RunOnAnotherThreadSendsTheResultAndGivesBothBack) {
  auto [sender, receiver] = runtime::oneshot_channel<PickedFolder>(runtime_.executor());
  auto callback = make_callback(std::move(sender));
  EXPECT_FALSE(gate_free());
  EXPECT_FALSE(picker_free());
  // The join makes sure the callback has returned, so the checks below do not race with it.
  std::thread([cb = callback] { cb(std::string("/srv/site")); }).join();
  // The copy kept here shares the holds; they were given back all the same.
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(picker_free());
  EXPECT_EQ(receive(receiver), PickedFolder("/srv/site"));
}

TEST_F(PickFolderCallbackTest, CommandThatNoLongerWaitsDoesNotKeepTheHolds) {
  auto channel = runtime::oneshot_channel<PickedFolder>(runtime_.executor());
  auto callback = make_callback(std::move(channel.first));
  { auto abandoned = std::move(channel.second); }  // the command's task is gone
  // The receiver is gone, so the result reaches nobody; the holds must come back even so.
  std::thread([cb = std::move(callback)] { cb(std::nullopt); }).join();
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(picker_free());
}

TEST_F(PickFolderCallbackTest, DestroyedUnrunClosesTheChannelWithBothGiven) {
  auto [sender, receiver] = runtime::oneshot_channel<PickedFolder>(runtime_.executor());
  auto callback = make_callback(std::move(sender));
  auto copy = callback;
  callback = nullptr;
  EXPECT_FALSE(gate_free());  // a copy still lives
  copy = nullptr;
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(picker_free());
  EXPECT_EQ(receive(receiver), std::nullopt);
}

TEST_F(PickFolderCallbackTest, SecondCallChangesNothing) {
  auto [sender, receiver] = runtime::oneshot_channel<PickedFolder>(runtime_.executor());
  auto callback = make_callback(std::move(sender));
  callback(std::string("/first"));
  callback(std::string("/second"));
  EXPECT_EQ(receive(receiver), PickedFolder("/first"));
  EXPECT_TRUE(picker_free());
  // A permit given back once per call would make this 2.
  EXPECT_EQ(picker_.available(), 1U);
}

}  // namespace
}  // namespace lumenkiln::desktop
