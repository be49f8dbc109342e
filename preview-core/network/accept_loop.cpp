#include "preview-core/network/accept_loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "preview-core/network/accept_error.hpp"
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

// Why try_accept took no stream.
enum class NoStream {
  NoneWaiting,  // nothing to take: wait until the listener is readable
  Shortage,     // out of descriptors or memory: wait ACCEPT_RETRY_DELAY
  Broken,       // the listener cannot accept any more
};

// One attempt to take a stream that is already waiting. The descriptor is
// not inherited by programs this process starts. Errors that belong to one
// connection are passed over here; the others are reported in `why`.
std::optional<Accepted> try_accept(tcp::acceptor& listener, NoStream& why) {
  for (;;) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const int fd = ::accept4(listener.native_handle(), reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        why = NoStream::NoneWaiting;
        return std::nullopt;
      }
      switch (accept_error_action(error)) {
        case AcceptErrorAction::RetryNow:
          continue;
        case AcceptErrorAction::RetryLater:
          why = NoStream::Shortage;
          return std::nullopt;
        case AcceptErrorAction::End:
          why = NoStream::Broken;
          return std::nullopt;
      }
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
    NoStream why = NoStream::NoneWaiting;
    auto accepted = try_accept(listener, why);
    if (!accepted) {
      if (why == NoStream::Broken) break;
      // Sleep until one of the three events is ready, then take them again in
      // their order. After a shortage the listener's event is the end of the
      // retry delay instead: the waiting clients keep it readable all along.
      std::optional<asio::steady_timer> delay;
      auto listener_event = [&] {
        if (why != NoStream::Shortage) {
          return listener.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
        }
        delay.emplace(runtime.executor(), ACCEPT_RETRY_DELAY);
        return delay->async_wait(asio::as_tuple(asio::use_awaitable));
      }();
      if (connections.empty()) {
        co_await (cancel.cancelled() || std::move(listener_event));
      } else {
        co_await (cancel.cancelled() || connections.next_finished() || std::move(listener_event));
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
