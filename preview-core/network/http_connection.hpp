#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "preview-core/content/content_handler.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/blocking_pool.hpp"

namespace lumenkiln::preview {

// Time a client has to deliver a complete request head, counted from the
// moment the connection starts waiting for it (also between requests on a
// kept-alive connection, so an idle connection gives its slot back).
inline constexpr std::chrono::seconds HEADER_READ_TIMEOUT{10};

// Time a response may go without the client taking any of its bytes. A
// client that stopped reading gives its slot back; one that reads slowly
// keeps its connection, however long the response takes.
inline constexpr std::chrono::seconds WRITE_STALL_TIMEOUT{30};

// The time limits of one connection; tests shorten them.
struct ConnectionLimits {
  std::chrono::steady_clock::duration head_read = HEADER_READ_TIMEOUT;
  std::chrono::steady_clock::duration write_stall = WRITE_STALL_TIMEOUT;
};

// The largest request head, and the most the connection buffers of it.
inline constexpr std::size_t MAX_BUFFER_BYTES = 32768;

// Answers one request of a connection: method, raw target, header fields.
using RequestHandler =
    std::function<runtime::Awaitable<Response>(http::verb, std::string_view, const http::fields&)>;

// Serves one accepted connection as HTTP/1 until it ends: the client closes
// it or asks to, a request head is malformed, too large or later than
// HEADER_READ_TIMEOUT, a response makes no progress for WRITE_STALL_TIMEOUT,
// a write fails, or the task is aborted. Only the head of a request is read;
// a request that carries a body is answered and then the connection closes,
// and one whose body cannot be framed (see request_framing.hpp) is answered
// 400 and the connection closes. Nothing is reported; the socket is closed.
runtime::Awaitable<void> serve_connection(boost::asio::ip::tcp::socket stream,
                                          std::shared_ptr<const RequestHandler> handler,
                                          runtime::BlockingPool& blocking_pool,
                                          ConnectionLimits limits = {});

}  // namespace lumenkiln::preview
