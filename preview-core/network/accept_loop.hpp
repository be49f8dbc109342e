#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>

#include "preview-core/network/http_connection.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/cancellation_token.hpp"

namespace lumenkiln::preview {

// The most connection tasks one server holds at a time.
inline constexpr std::size_t MAX_CONNECTIONS = 64;

// The accept loop of one server. Each pass takes, in this order: a fired
// `cancel` (leave), one finished connection (collect it), an accepted stream
// (admit it and serve it as a connection of its own). A peer that `lan` does
// not admit, or one beyond MAX_CONNECTIONS, is closed before anything is
// read or written. A failed accept is retried (see accept_error.hpp); only a
// listener that is itself broken ends the loop. On leaving, the listener is
// closed first, then every connection is aborted and awaited.
runtime::Awaitable<void> accept_loop(runtime::AsyncRuntime& runtime, boost::asio::ip::tcp::acceptor listener,
                                     std::shared_ptr<const RequestHandler> handler, runtime::CancellationToken cancel,
                                     bool lan);

}  // namespace lumenkiln::preview
