#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preview-core/content/folder_handle.hpp"
#include "preview-core/registry/preview_info.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/expected.hpp"

namespace lumenkiln::preview {

// How long a start waits for its folder check (a slow or unreachable folder).
inline constexpr std::chrono::seconds FOLDER_CHECK_TIMEOUT{5};

// What a preview's server task is started with.
struct ServerStart {
  boost::asio::ip::tcp::acceptor listener;  // bound and listening
  FolderHandle folder_handle;
  runtime::CancellationToken cancel;  // a copy of the preview's token
  std::uint16_t port;
  bool lan;
};

// The parts of the registry's surroundings that a test replaces. A member
// left empty is the system's own.
struct PreviewManagerOptions {
  // The UTC clock that `startedAt` is read from.
  std::function<std::chrono::system_clock::time_point()> clock;
  // The addresses of a scope (lan_addresses); called on the blocking pool.
  std::function<std::vector<boost::asio::ip::address_v4>(bool lan)> addresses;
  // Called on the blocking pool at the start of every folder check.
  std::function<void()> before_folder_check;
  // The body of a preview's server task (serve).
  std::function<runtime::Awaitable<void>(ServerStart)> server;
};

// The registry of running previews and their lifecycle. One per process.
// Every operation runs on the runtime; blocking work goes to its pool.
class PreviewManager {
 public:
  explicit PreviewManager(runtime::AsyncRuntime& runtime);
  PreviewManager(runtime::AsyncRuntime& runtime, PreviewManagerOptions options);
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
  // Call it before the manager is dropped: a dropped manager leaves running
  // servers to the runtime.
  runtime::Awaitable<void> stop_all();

  // The manager's state, shared with the operations in flight, so that an
  // operation that outlives its caller still has it.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumenkiln::preview
