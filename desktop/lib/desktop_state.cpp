/*
 * Wires up the shared state: the runtime goes to the preview manager, the picker semaphore starts
 * with a single permit, and the updater is moved in.
 */
#include "desktop/lib/desktop_state.hpp"

#include <utility>

namespace lumenkiln::desktop {

DesktopState::DesktopState(runtime::AsyncRuntime& runtime, updater::UpdaterBuilder updater)
    : preview_manager(runtime),
      picker_lock(std::make_shared<runtime::AsyncSemaphore>(1)),
      update_gate(std::make_shared<runtime::AsyncRwlock>()),
      updater_builder(std::move(updater)) {}

}  // namespace lumenkiln::desktop
