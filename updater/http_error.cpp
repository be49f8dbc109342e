#include "updater/http_error.hpp"

namespace lumenkiln::updater {

std::string_view http_error_message(HttpError error) {
  switch (error) {
    case HttpError::InvalidRequest:
      return "the request is not a valid https request";
    case HttpError::Connect:
      return "could not connect to the server";
    case HttpError::Tls:
      return "the server's certificate or TLS handshake failed verification";
    case HttpError::TimedOut:
      return "the request timed out";
    case HttpError::Transport:
      return "the connection failed during the transfer";
    case HttpError::Aborted:
      return "the transfer was stopped by its handler";
  }
  return "unknown HTTP error";
}

}  // namespace lumenkiln::updater
