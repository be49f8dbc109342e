/*
 * Joins the parts of one preview: the accept loop gets a shared request handler that passes each
 * request to the content object, and the coroutine finishes when that loop does.
 */
#include "preview-core/network/serve.hpp"

#include <memory>
#include <utility>

#include "preview-core/content/content_handler.hpp"
#include "preview-core/network/accept_loop.hpp"
#include "preview-core/network/http_connection.hpp"

namespace lumenkiln::preview {

runtime::Awaitable<void> serve(runtime::AsyncRuntime& runtime, boost::asio::ip::tcp::acceptor listener,
                               FolderHandle folder_handle, runtime::CancellationToken cancel, std::uint16_t port,
                               bool lan) {
  auto content = content_handler(std::move(folder_handle), port, lan, runtime);
  // Captures content by value, since connections share the handler and must not refer to this
  // coroutine's local.
  auto handler = std::make_shared<const RequestHandler>(
      [content](http::verb method, std::string_view target, const http::fields& headers) {
        return content->handle(method, target, headers);
      });
  co_await accept_loop(runtime, std::move(listener), std::move(handler), std::move(cancel), lan);
}

}  // namespace lumenkiln::preview
