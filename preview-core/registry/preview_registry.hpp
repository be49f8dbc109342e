#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "preview-core/registry/preview_info.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/task.hpp"

namespace lumenkiln::preview {

// One running preview in the registry. The server task owns the folder
// handle; the entry keeps what it takes to find and stop it.
struct RunningPreview {
  std::filesystem::path root;  // canonical folder path: the key of the same-folder test
  PreviewInfo info;
  runtime::CancellationToken cancel;  // the server holds a copy
  runtime::Task<void> task;
};

// The registry's data, guarded by PreviewManager's `registry_lock`.
struct PreviewRegistry {
  // Ordered by the bytes of the id, so preview-10 comes before preview-9.
  std::map<std::string, RunningPreview> previews;
  std::uint64_t next_id = 0;  // incremented before each use; never reset
  bool closed = false;        // set by the first stop_all, for good
};

// "preview-" followed by `n` in decimal.
std::string format_preview_id(std::uint64_t n);

// Removes the entries whose server task has ended, without firing their tokens.
void prune_finished(PreviewRegistry& registry);

}  // namespace lumenkiln::preview
