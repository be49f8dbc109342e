#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

#include "preview-core/content/content_handler.hpp"
#include "preview-core/network/connection_deadline.hpp"
#include "preview-core/network/file_body_sender.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/blocking_pool.hpp"

namespace lumenkiln::preview {

// Writes one complete response. The head is serialized once; a text body,
// or the prefetched start of a file body, goes out in the same write as the
// head; the rest of a file is sent from the file straight to the socket
// (FileBodySender). The socket must be in non-blocking mode. Every write
// that the client takes bytes of moves `deadline` on. Returns false when the
// connection cannot carry on: a write failed, or the file ended before the
// length the head announced.
// `head_buffer` holds the serialized head; a connection passes the same one
// for every response so that its capacity is reused; `pipe` is the
// connection's, for the file bodies it streams.
runtime::Awaitable<bool> write_response(boost::asio::ip::tcp::socket& socket, Response response,
                                        runtime::BlockingPool& blocking_pool, std::string& head_buffer,
                                        ConnectionDeadline& deadline, SplicePipe& pipe);

// Sends all of `bytes`: what the socket takes at once, then more each time
// it has room, moving `deadline` on with every write that sends something.
// False when a write fails.
runtime::Awaitable<bool> write_all(boost::asio::ip::tcp::socket& socket, boost::asio::const_buffer bytes,
                                   ConnectionDeadline& deadline);

}  // namespace lumenkiln::preview
