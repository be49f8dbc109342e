#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <string>

#include "preview-core/content/router.hpp"
#include "runtime/async_runtime.hpp"

namespace lumenkiln::preview {

// Writes one complete response. The head is serialized once; a text body,
// or the prefetched start of a file body, goes out in the same write as the
// head; the rest of a file streams in batches read on the blocking pool.
// The socket must be in non-blocking mode. Returns false when the
// connection cannot carry on: a write failed, or the
// file ended before the length the head announced.
// `head_buffer` holds the serialized head; a connection passes the same one
// for every response so that its capacity is reused.
runtime::Awaitable<bool> write_response(boost::asio::ip::tcp::socket& socket, Response response,
                                        runtime::BlockingPool& blocking_pool, std::string& head_buffer);

}  // namespace lumenkiln::preview
