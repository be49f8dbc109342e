/*
 * Builds preview ids and drops the records whose server task has ended; callers hold the registry
 * lock.
 */
#include "preview-core/registry/preview_registry.hpp"

namespace lumenkiln::preview {

std::string format_preview_id(std::uint64_t n) { return "preview-" + std::to_string(n); }

void prune_finished(PreviewRegistry& registry) {
  std::erase_if(registry.previews, [](const auto& item) { return runtime::task_finished(item.second.task); });
}

}  // namespace lumenkiln::preview
