#include "preview-core/network/http_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "preview-core/network/connection_deadline.hpp"
#include "preview-core/network/request_framing.hpp"
#include "preview-core/network/response_writer.hpp"

namespace lumenkiln::preview {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The answer to a request head that cannot be served, if it gets one: an
// oversized head gets 431, a malformed one 400; a client that went away or
// never finished its head (end of stream, time-out, reset) gets nothing.
std::string_view refusal_for(const beast::error_code& ec) {
  if (ec == beast::http::error::header_limit || ec == beast::http::error::buffer_overflow) return kHeadTooLarge;
  if (ec.category() == beast::http::make_error_code(beast::http::error::bad_target).category() &&
      ec != beast::http::error::end_of_stream && ec != beast::http::error::partial_message) {
    return kBadRequest;
  }
  return {};
}

bool body_allowed(http::status status) {
  const unsigned code = static_cast<unsigned>(status);
  return code >= 200 && code != 204 && code != 304;
}

// Frames the response for this connection: HTTP/1.1, a Connection header
// when the connection closes (or stays open for an HTTP/1.0 client), and a
// Content-Length where the handler left it out.
void frame_response(Response& response, http::verb method, unsigned request_version, bool keep_alive) {
  auto& head = response.head;
  head.version(11);
  if (!keep_alive) {
    head.set(http::field::connection, "close");
  } else if (request_version < 11) {
    head.set(http::field::connection, "keep-alive");
  }
  if (method == http::verb::head || !body_allowed(head.result()) ||
      head.find(http::field::content_length) != head.end()) {
    return;
  }
  std::uint64_t length = 0;
  if (const auto* text = std::get_if<std::string>(&response.body)) {
    length = text->size();
  } else if (const auto* file = std::get_if<FileBody>(&response.body)) {
    length = file->prefetched.size() + file->length;
  }
  head.set(http::field::content_length, std::to_string(length));
}

// Bytes written to the socket that the client has not acknowledged yet.
int unacknowledged_bytes(int socket) {
  int queued = 0;
  if (::ioctl(socket, SIOCOUTQ, &queued) != 0) return -1;
  return queued;
}

// Ends when the connection's current time limit has passed, or when the
// connection ends otherwise. Requests and writes only move the deadline; one
// timer per connection wakes when it may have passed, instead of a timer
// armed and cancelled around every read and write.
//
// While a response waits for room in a full socket, the client may still be
// reading: the kernel only wakes a writer once a good part of the send
// buffer has drained, which for a slow reader and a buffer of megabytes can
// take longer than the limit. So each wake also looks at the bytes still
// unacknowledged, and a change there counts as progress.
runtime::Awaitable<void> enforce_deadline(ConnectionDeadline& deadline, int socket) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  int last_queued = -1;
  for (;;) {
    if (deadline.writing()) {
      const int queued = unacknowledged_bytes(socket);
      if (last_queued >= 0 && queued != last_queued) deadline.progressed();
      last_queued = queued;
    } else {
      last_queued = -1;
    }
    const auto now = ConnectionDeadline::Clock::now();
    if (deadline.active() && now >= deadline.at()) co_return;
    // A limit set from now on is due no earlier than the shorter limit from
    // now, so waking at least that often catches every one in time.
    const auto next = now + deadline.shortest();
    timer.expires_at(deadline.active() ? std::min(deadline.at(), next) : next);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

runtime::Awaitable<void> serve_requests(tcp::socket& socket, ConnectionDeadline& deadline,
                                        const RequestHandler& handler, runtime::BlockingPool& blocking_pool) {
  // Bytes read past one request head (a pipelined request) stay here for the next.
  beast::flat_buffer buffer(MAX_BUFFER_BYTES);
  std::string head_buffer;
  SplicePipe pipe;
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(MAX_BUFFER_BYTES);
    deadline.await_head();
    auto [ec, n] = co_await http::async_read_header(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    deadline.stop();
    if (ec) {
      if (const auto refusal = refusal_for(ec); !refusal.empty()) {
        deadline.start_writing();
        co_await write_all(socket, asio::buffer(refusal), deadline);
      }
      co_return;
    }
    const auto& request = parser.get();
    if (!request_body_framed(request, parser.chunked())) {
      deadline.start_writing();
      co_await write_all(socket, asio::buffer(kBadRequest), deadline);
      co_return;
    }
    // A body that was sent is never read, so the connection cannot carry
    // another request after it.
    const bool keep_alive = request.keep_alive() && parser.is_done();
    Response response = co_await handler(request.method(), request.target(), request);
    frame_response(response, request.method(), request.version(), keep_alive);
    deadline.start_writing();
    const bool written =
        co_await write_response(socket, std::move(response), blocking_pool, head_buffer, deadline, pipe);
    deadline.stop();
    if (!written || !keep_alive) co_return;
  }
}

}  // namespace

runtime::Awaitable<void> serve_connection(tcp::socket stream, std::shared_ptr<const RequestHandler> handler,
                                          runtime::BlockingPool& blocking_pool, ConnectionLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  tcp::socket socket(std::move(stream));
  // Writes are tried at once and only wait when the socket is full.
  beast::error_code ec;
  socket.non_blocking(true, ec);
  ConnectionDeadline deadline(limits.head_read, limits.write_stall);
  co_await (serve_requests(socket, deadline, *handler, blocking_pool) ||
            enforce_deadline(deadline, socket.native_handle()));
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace lumenkiln::preview
