#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "preview-core/lib/preview_info.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/expected.hpp"

namespace lumenkiln::preview {

// The registry of running previews and their lifecycle. One per process.
// Every operation runs on the runtime; blocking work goes to its pool.
class PreviewManager {
 public:
  explicit PreviewManager(runtime::AsyncRuntime& runtime);
  ~PreviewManager();

  PreviewManager(const PreviewManager&) = delete;
  PreviewManager& operator=(const PreviewManager&) = delete;

  // Starts a preview of `folder` (already known to be absolute), or answers
  // the running preview of the same folder and scope.
  // Errors: InvalidFolder, StartFailed, ServerStopped, ScopeConflict.
  runtime::Awaitable<runtime::Expected<PreviewInfo, PreviewError>> start(std::filesystem::path folder, Scope scope);

  // Every running preview, newest first, with addresses valid now.
  runtime::Awaitable<std::vector<PreviewInfo>> list();

  // Stops one preview and waits until its server is gone.
  // Returns PreviewNotFound when no preview has that id, nothing otherwise.
  runtime::Awaitable<std::optional<PreviewError>> stop(std::string id);

  // Closes the registry for good and stops every preview. Harmless to repeat.
  runtime::Awaitable<void> stop_all();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumenkiln::preview
