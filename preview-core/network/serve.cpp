/*
 * Joins one preview's router to its accept loop, wrapping the router in a request handler that the
 * loop takes over together with the listener and the cancel token.
 */
#include "preview-core/network/serve.hpp"

#include <memory>
#include <utility>

#include "preview-core/content/router.hpp"
#include "preview-core/network/accept_loop.hpp"
#include "preview-core/network/http_connection.hpp"

namespace lumenkiln::preview {

runtime::Awaitable<void> serve(runtime::AsyncRuntime& runtime, boost::asio::ip::tcp::acceptor listener,
                               FolderHandle folder_handle, runtime::CancellationToken cancel, std::uint16_t port,
                               bool lan) {
  auto router = content_router(std::move(folder_handle), port, lan, runtime);
  // The lambda captures `router` by value, so the handler does not depend on the local variable
  // above.
  auto handler = std::make_shared<const RequestHandler>(
      [router](http::verb method, std::string_view target, const http::fields& headers) {
        return router->handle(method, target, headers);
      });
  co_await accept_loop(runtime, std::move(listener), std::move(handler), std::move(cancel), lan);
}

}  // namespace lumenkiln::preview
