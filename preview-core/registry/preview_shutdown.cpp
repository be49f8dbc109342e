/*
 * Ends preview servers in tasks that own both the records and the operation lock, which is
 * released only after the last server is gone.
 */
#include "preview-core/registry/preview_shutdown.hpp"

#include <utility>

#include "runtime/blocking.hpp"

namespace lumenkiln::preview {

runtime::Awaitable<void> shutdown_preview(RunningPreview entry) {
  entry.cancel.cancel();
  const auto ended = co_await runtime::with_timeout(STOP_GRACE, runtime::join_task(entry.task));
  // Waiting again after the abort keeps the promise that the server is gone when this returns.
  if (!ended) {
    runtime::abort_task(entry.task);
    co_await runtime::join_task(entry.task);
  }
}

runtime::Awaitable<void> stop_task(RunningPreview entry, runtime::MutexGuard operation) {
  co_await shutdown_preview(std::move(entry));
  operation.unlock();
}

runtime::Awaitable<void> drain_previews(std::map<std::string, RunningPreview> previews,
                                        runtime::MutexGuard operation) {
  for (const auto& [id, entry] : previews) entry.cancel.cancel();
  while (!previews.empty()) {
    auto node = previews.extract(previews.begin());
    co_await shutdown_preview(std::move(node.mapped()));
  }
  operation.unlock();
}

}  // namespace lumenkiln::preview
