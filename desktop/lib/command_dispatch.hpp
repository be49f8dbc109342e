#pragma once

#include <memory>

#include "shell/invocation.hpp"

namespace lumenkiln::desktop {

// The shell's invoke handler. Takes the nine commands by exact name and
// answers each exactly once: update_state at once, before returning, the
// other eight from a detached task on the runtime. For each call, in order:
// the shell's own arguments (window, app), then the page's arguments, whose
// first missing or ill-typed one is rejected with the shell's plain
// invalid-argument text; then the caller guard (FORBIDDEN, SERVER_STOPPED);
// then the command's body. Any other name is left unanswered and false
// returned, so the shell rejects it as not found.
bool command_dispatch(std::shared_ptr<shell::Invocation> invocation);

}  // namespace lumenkiln::desktop
