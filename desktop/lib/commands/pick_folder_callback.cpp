/*
 * Ties a folder pick's two holds to the life of the dialog's callback instead of to the command
 * that opened the dialog. Copies of the callback share one PickHolds, which finishes either
 * through complete, when the dialog reports, or through its destructor, when the last copy goes
 * without a call.
 */
#include "desktop/lib/commands/pick_folder_callback.hpp"

#include <memory>
#include <utility>

namespace lumenkiln::desktop {
namespace {

// The dialog's callback is copyable; the holds are not, so its copies share
// them.
class PickHolds {
 public:
  PickHolds(runtime::OneshotSender<PickedFolder> sender, runtime::RwlockReadGuard gate_share,
            runtime::SemaphorePermit picker_permit)
      : sender_(std::in_place, std::move(sender)),
        gate_share_(std::move(gate_share)),
        picker_permit_(std::move(picker_permit)) {}

  PickHolds(const PickHolds&) = delete;
  PickHolds& operator=(const PickHolds&) = delete;

  // After a completed pick this releases the holds a second time, so their release must bear being
  // repeated.
  ~PickHolds() {
    release_holds();
    sender_.reset();
  }

  void complete(PickedFolder picked) {
    if (!sender_) return;  // a second call changes nothing
    // The sender leaves the field before it is used; the empty field is what marks the pick as
    // answered.
    runtime::OneshotSender<PickedFolder> sender = std::move(*sender_);
    sender_.reset();
    sender.send(std::move(picked));
    release_holds();
  }

 private:
  void release_holds() {
    gate_share_.release();
    picker_permit_.release();
  }

  std::optional<runtime::OneshotSender<PickedFolder>> sender_;
  runtime::RwlockReadGuard gate_share_;
  runtime::SemaphorePermit picker_permit_;
};

}  // namespace

shell::FolderDialogCallback make_pick_folder_callback(runtime::OneshotSender<PickedFolder> sender,
                                                      runtime::RwlockReadGuard gate_share,
                                                      runtime::SemaphorePermit picker_permit) {
  auto holds = std::make_shared<PickHolds>(std::move(sender), std::move(gate_share), std::move(picker_permit));
  return [holds](PickedFolder picked) { holds->complete(std::move(picked)); };
}

}  // namespace lumenkiln::desktop
