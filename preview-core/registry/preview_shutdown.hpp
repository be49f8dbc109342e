#pragma once

#include <chrono>
#include <map>
#include <string>

#include "preview-core/registry/preview_registry.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/async_runtime.hpp"

namespace lumenkiln::preview {

// How long a cancelled server has to end before it is aborted.
inline constexpr std::chrono::seconds STOP_GRACE{2};

// Cancels the preview's server, waits up to STOP_GRACE for it, then aborts
// it and waits for it to be gone.
runtime::Awaitable<void> shutdown_preview(RunningPreview entry);

// The task of a stop: shuts the server down, then releases the operation lock.
runtime::Awaitable<void> stop_task(RunningPreview entry, runtime::MutexGuard operation);

// The task of a stop_all: cancels every server first, so that all begin to
// stop together, then shuts them down one after the other in id order, then
// releases the operation lock.
runtime::Awaitable<void> drain_previews(std::map<std::string, RunningPreview> previews,
                                        runtime::MutexGuard operation);

}  // namespace lumenkiln::preview
