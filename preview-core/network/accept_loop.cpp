#include "preview-core/network/accept_loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "preview-core/network/address_class.hpp"
#include "runtime/task_set.hpp"

namespace lumenkiln::preview {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Accepted {
  tcp::socket stream;
  asio::ip::address peer;
};

// One attempt to take a stream that is already waiting. The descriptor is
// not inherited by programs this process starts. Empty when nothing waits;
// `failed` is set when the listener reported an error.
std::optional<Accepted> try_accept(tcp::acceptor& listener, bool& failed) {
  for (;;) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const int fd = ::accept4(listener.native_handle(), reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      failed = errno != EAGAIN && errno != EWOULDBLOCK;
      return std::nullopt;
    }
    if (storage.ss_family != AF_INET) {
      // Only IPv4 peers are ever admitted.
      ::close(fd);
      continue;
    }
    sockaddr_in sin{};
    std::memcpy(&sin, &storage, sizeof sin);
    const asio::ip::address peer = asio::ip::address_v4(ntohl(sin.sin_addr.s_addr));
    tcp::socket stream(listener.get_executor());
    boost::system::error_code ec;
    stream.assign(tcp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    return Accepted{std::move(stream), peer};
  }
}

}  // namespace

runtime::Awaitable<void> accept_loop(runtime::AsyncRuntime& runtime, tcp::acceptor listener,
                                     std::shared_ptr<const RequestHandler> handler, runtime::CancellationToken cancel,
                                     bool lan) {
  using namespace asio::experimental::awaitable_operators;
  runtime::TaskSet connections(runtime.executor());
  boost::system::error_code ec;
  listener.native_non_blocking(true, ec);
  bool failed = static_cast<bool>(ec);

  while (!failed) {
    if (cancel.is_cancelled()) break;
    if (connections.try_collect_finished()) continue;
    auto accepted = try_accept(listener, failed);
    if (!accepted) {
      if (failed) break;
      // Nothing is ready: sleep until one of the three events is, then take
      // them again in their order.
      auto readable = listener.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
      if (connections.empty()) {
        co_await (cancel.cancelled() || std::move(readable));
      } else {
        co_await (cancel.cancelled() || connections.next_finished() || std::move(readable));
      }
      continue;
    }
    if (!peer_admitted(accepted->peer, lan)) continue;
    if (connections.size() > MAX_CONNECTIONS - 1) continue;
    accepted->stream.set_option(tcp::no_delay(true), ec);
    connections.spawn(serve_connection(std::move(accepted->stream), handler, runtime.blocking_pool()));
  }

  listener.close(ec);
  connections.abort_all();
  co_await connections.drain();
}

}  // namespace lumenkiln::preview
