#include "preview-core/network/response_writer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "preview-core/network/file_batch_reader.hpp"
#include "preview-core/network/response_head.hpp"

namespace lumenkiln::preview {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

// Sends what the socket takes at once, then waits for room for the rest.
// Most responses fit, and then the write costs no trip through the runtime.
template <class Buffers>
runtime::Awaitable<bool> write_all(tcp::socket& socket, const Buffers& buffers) {
  boost::system::error_code ec;
  const std::size_t sent = socket.write_some(buffers, ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
  if (!ec && sent == asio::buffer_size(buffers)) co_return true;
  beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(ec ? 0 : sent);
  auto [error, n] = co_await asio::async_write(socket, rest, asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

runtime::Awaitable<bool> write_file(tcp::socket& socket, const std::string& head, FileBody body,
                                    runtime::BlockingPool& pool) {
  const std::array<asio::const_buffer, 2> first{asio::buffer(head), asio::buffer(body.prefetched)};
  // A body that was read ahead whole (every small file) goes out in one write.
  if (body.length == 0) co_return co_await write_all(socket, first);
  FileBatchReader reader(co_await asio::this_coro::executor, pool, std::move(body.file), body.offset, body.length);
  // The first batches are read while the head goes out.
  reader.read_ahead();
  if (!co_await write_all(socket, first)) co_return false;
  while (body.length != 0) {
    auto batch = co_await reader.next();
    if (!batch) co_return false;
    body.length -= batch->size();
    reader.read_ahead();
    if (!co_await write_all(socket, *batch)) co_return false;
  }
  co_return true;
}

}  // namespace

runtime::Awaitable<bool> write_response(tcp::socket& socket, Response response, runtime::BlockingPool& blocking_pool,
                                        std::string& head_buffer) {
  serialize_head(response.head, head_buffer);
  const std::string& head = head_buffer;
  if (auto* text = std::get_if<std::string>(&response.body)) {
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(*text)};
    co_return co_await write_all(socket, buffers);
  }
  if (auto* file = std::get_if<FileBody>(&response.body)) {
    co_return co_await write_file(socket, head, std::move(*file), blocking_pool);
  }
  co_return co_await write_all(socket, asio::buffer(head));
}

}  // namespace lumenkiln::preview
