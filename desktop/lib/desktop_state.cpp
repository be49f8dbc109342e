/*
 * Builds the shared state; the picker semaphore starts with one permit, which limits picks to one.
 */
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {

DesktopState::DesktopState(runtime::AsyncRuntime& runtime)
    : preview_manager(runtime),
      picker_lock(std::make_shared<runtime::AsyncSemaphore>(1)),
      update_gate(std::make_shared<runtime::AsyncRwlock>()) {}

}  // namespace lumenkiln::desktop
