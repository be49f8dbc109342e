#pragma once

#include <cstddef>
#include <functional>

#include "shell/app_context.hpp"

namespace lumenkiln::app {

// The stack of the context-building thread, whatever the main thread has.
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

// Runs `build` on a thread of its own with a stack of exactly 8 MiB and
// waits for it. When the thread cannot be created the program stops with
// "unable to create thread with 8MiB stack: " and the system's error; when
// `build` fails, one line goes to standard error and the process ends with
// exit code 101. Either way nothing else has been started.
shell::AppContext run_context_thread(std::function<shell::AppContext()> build);

}  // namespace lumenkiln::app
