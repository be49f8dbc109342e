// The page server: the "lumenkiln" scheme of the application's web context.
#include <cstdio>

#include "shell/gtk/app_core.hpp"
#include "shell/gtk/engine_settings.hpp"
#include "shell/page_origin.hpp"
#include "shell/page_request.hpp"

namespace lumenkiln::shell::gtk {
namespace {

void fail_request(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The percent-encoded path of a page URL: what follows the authority, up to
// the query or the fragment.
std::string_view request_path(std::string_view uri) {
  std::string_view rest = uri.substr(uri.find("://") + 3);
  const size_t path = rest.find_first_of("/?#");
  if (path == std::string_view::npos || rest[path] != '/') return {};
  rest = rest.substr(path);
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

void AppCore::init_web_context() {
  web_context_ = new_page_context();
  const std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), page_request_cb, this, nullptr);
  // Secure, so the page is a secure context; CORS-enabled, so that module
  // scripts and style sheets with the crossorigin attribute load.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  context_->page_files->prepare();
}

void AppCore::page_request_cb(WebKitURISchemeRequest* request, gpointer self) {
  auto& app = *static_cast<AppCore*>(self);
  try {
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // The page files live at lumenkiln://localhost/ only.
    if (!is_page_origin_url(uri)) {
      fail_request(request, "not a page of this application");
      return;
    }
    if (app.context_->page_from_dev_server) {
      app.serve_from_dev_server(request);
      return;
    }
    auto response = serve_page_file(*app.context_->page_files, request_path(uri), app.context_->config.csp);
    if (!response) {
      fail_request(request, "no such page file");
      return;
    }

    const auto size = static_cast<gint64>(response->body.size());
    GBytes* bytes = g_bytes_new(response->body.data(), response->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    const std::string content_type(response->content_type);
    webkit_uri_scheme_response_set_content_type(answer, content_type.c_str());
    webkit_uri_scheme_response_set_status(answer, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (response->content_security_policy) {
      soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
    }
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenkiln: a page request failed: %s\n", e.what());
    fail_request(request, "the page file could not be served");
  }
}

}  // namespace lumenkiln::shell::gtk
