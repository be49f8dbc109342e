/*
 * Runs the life of folder previews: a start checks the folder on the blocking pool, then binds a
 * port, spawns a server task and records it; a stop takes the record out and hands it to a
 * shutdown task. The public methods only forward to coroutines that hold the shared state by
 * value. Starts and stops queue on the operation lock, but a stop releases the registry lock
 * before it waits for a server, so a listing can answer meanwhile.
 */
#include "preview-core/registry/preview_manager.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "preview-core/registry/display_text.hpp"
#include "preview-core/registry/prepare_folder.hpp"
#include "preview-core/registry/preview_registry.hpp"
#include "preview-core/registry/preview_shutdown.hpp"
#include "preview-core/registry/started_at.hpp"
#include "preview-core/network/lan_addresses.hpp"
#include "preview-core/network/serve.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking.hpp"
#include "runtime/task.hpp"

namespace lumenkiln::preview {

namespace ip = boost::asio::ip;
using ip::tcp;
using runtime::Awaitable;
using runtime::Expected;
using runtime::Unexpected;

struct PreviewManager::Impl {
  // Fills in the clock, address source and server that the options leave empty. The server lambda
  // refers to `rt`, so the runtime must outlive this state. before_folder_check may stay empty and
  // is tested before its call.
  Impl(runtime::AsyncRuntime& rt, PreviewManagerOptions opts) : runtime(rt), options(std::move(opts)) {
    if (!options.clock) options.clock = [] { return std::chrono::system_clock::now(); };
    if (!options.addresses) options.addresses = [](bool lan) { return lan_addresses(lan); };
    if (!options.server) {
      options.server = [&rt](ServerStart s) {
        return serve(rt, std::move(s.listener), std::move(s.folder_handle), std::move(s.cancel), s.port, s.lan);
      };
    }
  }

  runtime::AsyncRuntime& runtime;
  PreviewManagerOptions options;
  // Serialises start, stop and stop_all; taken before `registry_lock` wherever both are.
  runtime::AsyncMutex operation_lock;
  runtime::AsyncMutex registry_lock;
  PreviewRegistry registry;  // guarded by `registry_lock`
};

namespace {

using Impl = std::shared_ptr<PreviewManager::Impl>;

// A listener on 127.0.0.1:0 (local) or 0.0.0.0:0 (lan), IPv4 only, with a
// long backlog; its descriptor is not inherited by programs we start.
std::optional<tcp::acceptor> bind_listener(const runtime::Executor& ex, Scope scope, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  tcp::acceptor listener(ex);
  boost::system::error_code ec;
  // On success the acceptor owns the descriptor and closes it on the later error returns; on
  // failure it is still ours to close.
  listener.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::nullopt;
  }
  const auto address = scope == Scope::Lan ? ip::address_v4::any() : ip::address_v4::loopback();
  // Port 0 lets the system pick a free port, so the number is read back after the bind. `port` is
  // written on success alone.
  listener.bind(tcp::endpoint(address, 0), ec);
  if (!ec) listener.listen(tcp::socket::max_listen_connections, ec);
  if (ec) return std::nullopt;
  const auto local = listener.local_endpoint(ec);
  if (ec) return std::nullopt;
  port = local.port();
  return listener;
}

Awaitable<Expected<PreviewInfo, PreviewError>> start_preview(Impl impl, std::filesystem::path folder, Scope scope) {
  const bool lan = scope == Scope::Lan;
  // The job owns copies of what it uses, since it may still run after this coroutine has given up
  // on it.
  auto check = [folder = std::move(folder), lan, addresses = impl->options.addresses,
                before = impl->options.before_folder_check] {
    if (before) before();
    return prepare_folder(folder, lan, addresses);
  };
  // On expiry the check runs on to its end in the background; its result,
  // folder handle included, is dropped there.
  auto checked =
      co_await runtime::with_timeout(FOLDER_CHECK_TIMEOUT, runtime::run_blocking(impl->runtime.blocking_pool(), check));
  // Three layers can fail: no outcome in time, a job that threw, and a check that reported an
  // error. An exception from the address source therefore also answers InvalidFolder.
  if (!checked || !checked->ok() || !checked->value().has_value()) co_return Unexpected(PreviewError::InvalidFolder);
  PreparedFolder prepared = std::move(checked->value()).value();

  // From here to the end the closed test, the same-folder test, the bind and
  // the insert are one step against every other start, stop and stop_all.
  auto operation = co_await runtime::mutex_lock(impl->operation_lock);
  auto registry_hold = co_await runtime::mutex_lock(impl->registry_lock);
  PreviewRegistry& registry = impl->registry;
  if (registry.closed) co_return Unexpected(PreviewError::ServerStopped);
  // Without this, a server that has ended but is still recorded would be answered as a running
  // preview.
  prune_finished(registry);

  for (const auto& [id, entry] : registry.previews) {
    if (entry.root != prepared.root) continue;
    if (entry.info.scope != scope) co_return Unexpected(PreviewError::ScopeConflict);
    // The answer keeps the id, port and start time of the running preview; only this copy gets the
    // addresses just found.
    PreviewInfo running = entry.info;
    running.urls = preview_urls(prepared.addresses, running.port);
    co_return running;
  }

  std::uint16_t port = 0;
  auto listener = bind_listener(impl->runtime.executor(), scope, port);
  if (!listener) co_return Unexpected(PreviewError::StartFailed);
  // Tested before the increment, so the counter cannot wrap round to ids already given out.
  // Earlier failures leave the counter alone; the first start to get past here moves it from 0 to
  // 1 and becomes preview-1.
  if (registry.next_id == std::numeric_limits<std::uint64_t>::max()) co_return Unexpected(PreviewError::StartFailed);
  registry.next_id += 1;

  PreviewInfo info;
  info.id = format_preview_id(registry.next_id);
  info.name = folder_display_name(prepared.root);
  info.path = lossy_utf8(prepared.root.native());
  info.port = port;
  info.urls = preview_urls(prepared.addresses, port);
  info.scope = scope;
  info.started_at = format_started_at(impl->options.clock());

  runtime::CancellationToken cancel(impl->runtime.executor());
  // The socket is already listening, so a client that connects before the task first runs waits in
  // the backlog instead of being refused.
  auto task = runtime::spawn_task(impl->runtime.executor(),
                                  impl->options.server(ServerStart{std::move(*listener),
                                                                   std::move(prepared.folder_handle), cancel, port,
                                                                   lan}));
  // `info` is copied into the record, not moved, because its id is the key in this same call and
  // the caller gets it next.
  registry.previews.emplace(info.id, RunningPreview{std::move(prepared.root), info, cancel, std::move(task)});
  co_return info;
}

Awaitable<std::vector<PreviewInfo>> list_previews(Impl impl) {
  std::vector<PreviewInfo> infos;
  {
    auto registry_hold = co_await runtime::mutex_lock(impl->registry_lock);
    prune_finished(impl->registry);
    infos.reserve(impl->registry.previews.size());
    // Copies: the registry's own records never leave the lock.
    for (const auto& [id, entry] : impl->registry.previews) infos.push_back(entry.info);
  }
  // The addresses are enumerated once per call, outside the lock.
  // The job is named, not a temporary of the co_await expression: GCC 12
  // destroys such temporaries twice.
  auto enumerate = [addresses = impl->options.addresses] { return addresses(true); };
  auto found = co_await runtime::run_blocking(impl->runtime.blocking_pool(), std::move(enumerate));
  const std::vector<ip::address_v4> loopback{ip::address_v4::loopback()};
  // If the enumeration failed, LAN previews are listed with loopback alone. `lan` refers to one of
  // two locals, which both outlive the loop.
  const std::vector<ip::address_v4>& lan = found.ok() ? found.value() : loopback;
  for (auto& info : infos) info.urls = preview_urls(info.scope == Scope::Lan ? lan : loopback, info.port);
  // Comparing the texts works because '.' sorts after '+': "08:15:30.250+00:00" counts as later
  // than "08:15:30+00:00". The sort is stable, so equal times stay in the map's id order.
  std::stable_sort(infos.begin(), infos.end(),
                   [](const PreviewInfo& a, const PreviewInfo& b) { return a.started_at > b.started_at; });
  co_return infos;
}

Awaitable<std::optional<PreviewError>> stop_preview(Impl impl, std::string id) {
  auto operation = co_await runtime::mutex_lock_owned(impl->operation_lock);
  std::optional<RunningPreview> entry;
  {
    auto registry_hold = co_await runtime::mutex_lock(impl->registry_lock);
    // Taking the record out under the lock settles who stops it: a second stop of the same id
    // finds nothing and answers PreviewNotFound.
    if (auto node = impl->registry.previews.extract(id)) entry.emplace(std::move(node.mapped()));
  }
  if (!entry) co_return PreviewError::PreviewNotFound;
  // The shutdown runs in a task of its own that owns the entry and the
  // operation lock, so it completes even if our caller goes away.
  auto task = runtime::spawn_task(impl->runtime.executor(), stop_task(std::move(*entry), std::move(operation)));
  co_await runtime::join_task(task);
  co_return std::nullopt;
}

Awaitable<void> stop_all_previews(Impl impl) {
  auto operation = co_await runtime::mutex_lock_owned(impl->operation_lock);
  std::map<std::string, RunningPreview> taken;
  {
    auto registry_hold = co_await runtime::mutex_lock(impl->registry_lock);
    // Closing and emptying are one step under the lock, so no start can add a record that the
    // drain would miss. On a repeat the map is empty and the drain only releases the operation
    // lock.
    impl->registry.closed = true;
    taken.swap(impl->registry.previews);
  }
  auto task = runtime::spawn_task(impl->runtime.executor(), drain_previews(std::move(taken), std::move(operation)));
  co_await runtime::join_task(task);
}

}  // namespace

PreviewManager::PreviewManager(runtime::AsyncRuntime& runtime) : PreviewManager(runtime, PreviewManagerOptions{}) {}

PreviewManager::PreviewManager(runtime::AsyncRuntime& runtime, PreviewManagerOptions options)
    : impl_(std::make_shared<Impl>(runtime, std::move(options))) {}

PreviewManager::~PreviewManager() = default;

Awaitable<Expected<PreviewInfo, PreviewError>> PreviewManager::start(std::filesystem::path folder, Scope scope) {
  return start_preview(impl_, std::move(folder), scope);
}

Awaitable<std::vector<PreviewInfo>> PreviewManager::list() { return list_previews(impl_); }

Awaitable<std::optional<PreviewError>> PreviewManager::stop(std::string id) { return stop_preview(impl_, std::move(id)); }

Awaitable<void> PreviewManager::stop_all() { return stop_all_previews(impl_); }

}  // namespace lumenkiln::preview
