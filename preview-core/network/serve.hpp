#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

#include "preview-core/content/folder_handle.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/cancellation_token.hpp"

namespace lumenkiln::preview {

// The body of one preview's server task: builds the preview's content
// handler and runs the accept loop on `listener` until `cancel` fires or the
// listener itself breaks. When it ends, the listener is closed, every
// connection has ended and the content handler, with its share of the folder
// handle, is dropped.
runtime::Awaitable<void> serve(runtime::AsyncRuntime& runtime, boost::asio::ip::tcp::acceptor listener,
                               FolderHandle folder_handle, runtime::CancellationToken cancel, std::uint16_t port,
                               bool lan);

}  // namespace lumenkiln::preview
