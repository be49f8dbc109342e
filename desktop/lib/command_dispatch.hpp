#pragma once

#include <memory>

#include "shell/invocation.hpp"

namespace lumenkiln::desktop {

// The shell's invoke handler. Takes the nine commands by exact name and
// answers each exactly once: update_state at once, before returning, the
// other eight from a detached task on the runtime. Arguments are decoded
// first; a missing or ill-typed one is rejected with the shell's
// invalid-argument text and the command does not run. Any other name is left
// unanswered and false returned, so the shell rejects it as not found.
bool command_dispatch(std::shared_ptr<shell::Invocation> invocation);

}  // namespace lumenkiln::desktop
