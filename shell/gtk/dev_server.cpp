// Development builds: the page comes from the development server (hot
// reload) through the page scheme, so that it keeps the page origin, the
// command bridge and the permission table, and runs under the development
// policy. The server's hot-reload connection is what that policy adds to
// connect-src.
#include <libsoup/soup.h>

#include <cstdio>
#include <string>

#include "shell/gtk/app_core.hpp"
#include "shell/gtk/dev_page.hpp"
#include "shell/page_request.hpp"

namespace lumenkiln::shell::gtk {
namespace {

// State of one fetch while it is in flight. It owns a reference to the request and one to the
// message, both released at the end of dev_answer_cb, and carries its own copy of the policy.
struct DevRequest {
  WebKitURISchemeRequest* request;
  SoupMessage* message;
  std::string policy;
};

void fail_dev_request(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Runs once per fetch and settles the page's request on both paths, then frees the job. A null
// body means the exchange itself failed; an HTTP error such as 404 still has a body and reaches
// the page with its own status.
void dev_answer_cb(GObject* session, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<DevRequest*>(data);
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(session), result, &error);
  if (body == nullptr) {
    fail_dev_request(job->request, std::string("the development server does not answer: ") +
                                       (error != nullptr ? error->message : "no reason given"));
    if (error != nullptr) g_error_free(error);
  } else {
    SoupMessageHeaders* received = soup_message_get_response_headers(job->message);
    // The content type comes back without its parameters, so "text/html; charset=utf-8" still
    // equals "text/html" below.
    const char* type = soup_message_headers_get_content_type(received, nullptr);
    const std::string content_type = type != nullptr ? type : "application/octet-stream";
    // A fresh header set: the server's own headers are not passed on, and HTML gets the policy
    // added here. The response takes ownership of the set, so it is not released in this function.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (content_type == "text/html") {
      gsize size = 0;
      const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
      std::vector<CspHash> hashes;
      // Hashed from the same bytes that are streamed to the page below, so the sources match what
      // the engine checks.
      const auto sources = inline_script_hashes(std::string_view(bytes, size));
      for (const auto& s : sources) hashes.push_back(CspHash{CspHash::Kind::Script, s});
      soup_message_headers_append(headers, "Content-Security-Policy", page_policy_header(job->policy, hashes).c_str());
    }
    // The stream holds its own reference to the bytes, which lets this function drop body before
    // the engine has read it.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(answer, content_type.c_str());
    const guint status = soup_message_get_status(job->message);
    webkit_uri_scheme_response_set_status(answer, status, soup_message_get_reason_phrase(job->message));
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(job->request, answer);
    g_object_unref(answer);
    g_bytes_unref(body);
  }
  g_object_unref(job->message);
  g_object_unref(job->request);
  delete job;
}

}  // namespace

// Starts the fetch and returns at once; dev_answer_cb finishes the request later. The session is
// created on first use and shared by later requests, with a 30-second timeout.
void AppCore::serve_from_dev_server(WebKitURISchemeRequest* request) {
  if (dev_session_ == nullptr) dev_session_ = soup_session_new_with_options("timeout", 30, nullptr);
  const std::string url = dev_server_url(context_->config.dev_url, webkit_uri_scheme_request_get_uri(request));
  SoupMessage* message = soup_message_new("GET", url.c_str());
  // An address that cannot be parsed gives no message. The request is answered here, before a job
  // or an extra reference exists, so there is nothing to clean up.
  if (message == nullptr) {
    fail_dev_request(request, "not a development server address: " + url);
    return;
  }
  // The server answers by what the engine asks for (a page, a module, a
  // style sheet).
  if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* accept = soup_message_headers_get_one(asked, "Accept")) {
      soup_message_headers_replace(soup_message_get_request_headers(message), "Accept", accept);
    }
  }
  // The extra reference keeps the request alive until the answer arrives.
  auto* job = new DevRequest{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), message, context_->config.dev_csp};
  soup_session_send_and_read_async(dev_session_, message, G_PRIORITY_DEFAULT, nullptr, dev_answer_cb, job);
}

}  // namespace lumenkiln::shell::gtk
