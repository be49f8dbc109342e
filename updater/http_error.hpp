#pragma once

#include <string_view>

namespace lumenkiln::updater {

// Why a request made by `HttpClient` produced no response.
enum class HttpError {
  // The URL is not an https URL with a host, or a request header holds a
  // character that may not appear in it.
  InvalidRequest = 1,
  // The host name did not resolve or no connection could be made.
  Connect,
  // The TLS handshake failed: the server's certificate did not verify
  // against the trusted authorities or does not name the host.
  Tls,
  // The whole-request time limit passed (redirects included).
  TimedOut,
  // The connection failed while sending or receiving, or the response was
  // malformed or ended before its announced length.
  Transport,
  // A response handler asked to stop the transfer.
  Aborted,
};

std::string_view http_error_message(HttpError error);

}  // namespace lumenkiln::updater
