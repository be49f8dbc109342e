#include "preview-core/network/response_writer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_suffix.hpp>

#include <sys/socket.h>

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "preview-core/network/file_body_sender.hpp"
#include "preview-core/network/response_head.hpp"

namespace lumenkiln::preview {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

// Sends what the socket takes at once, then waits for room for the rest.
// Most responses fit, and then the write costs no trip through the runtime.
// `flags` go to every send (MSG_MORE when the file's bytes follow at once).
template <class Buffers>
runtime::Awaitable<bool> send_all(tcp::socket& socket, const Buffers& buffers, ConnectionDeadline& deadline,
                                  int flags = 0) {
  beast::buffers_suffix<Buffers> rest(buffers);
  std::size_t left = asio::buffer_size(buffers);
  for (;;) {
    boost::system::error_code ec;
    const std::size_t sent = socket.send(rest, flags, ec);
    if (sent > 0) {
      deadline.progressed();
      rest.consume(sent);
      left -= sent;
    }
    if (left == 0) co_return true;
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
    if (ec) {
      auto [error] = co_await socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
      if (error) co_return false;
    }
  }
}

runtime::Awaitable<bool> write_file(tcp::socket& socket, const std::string& head, FileBody body,
                                    runtime::BlockingPool& pool, ConnectionDeadline& deadline, SplicePipe& pipe) {
  const std::array<asio::const_buffer, 2> first{asio::buffer(head), asio::buffer(body.prefetched)};
  // A body that was read ahead whole (every small file) goes out in one write.
  if (body.length == 0) co_return co_await send_all(socket, first, deadline);
  // The rest follows at once: the head and the first bytes may wait for it
  // to fill a packet.
  if (!co_await send_all(socket, first, deadline, MSG_MORE)) co_return false;
  FileBodySender sender(pool, std::move(body.file), body.offset, body.length);
  co_return co_await sender.send_to(socket, deadline, pipe);
}

}  // namespace

runtime::Awaitable<bool> write_all(tcp::socket& socket, asio::const_buffer bytes, ConnectionDeadline& deadline) {
  co_return co_await send_all(socket, bytes, deadline);
}

runtime::Awaitable<bool> write_response(tcp::socket& socket, Response response, runtime::BlockingPool& blocking_pool,
                                        std::string& head_buffer, ConnectionDeadline& deadline, SplicePipe& pipe) {
  serialize_head(response.head, head_buffer);
  const std::string& head = head_buffer;
  if (auto* text = std::get_if<std::string>(&response.body)) {
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(*text)};
    co_return co_await send_all(socket, buffers, deadline);
  }
  if (auto* file = std::get_if<FileBody>(&response.body)) {
    co_return co_await write_file(socket, head, std::move(*file), blocking_pool, deadline, pipe);
  }
  co_return co_await send_all(socket, asio::buffer(head), deadline);
}

}  // namespace lumenkiln::preview
