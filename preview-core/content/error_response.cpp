/*
 * Builds plain-text failure responses and maps errno values to HTTP statuses; the length setter
 * also serves the file and listing responses.
 */
#include "preview-core/content/error_response.hpp"

#include <cerrno>
#include <string>

namespace lumenkiln::preview {

void set_content_length(http::response_header<>& head, std::uint64_t length) {
  head.set(http::field::content_length, std::to_string(length));
}

Response error_response(http::status status) {
  Response r;
  r.head.version(11);
  r.head.result(status);
  // A number Beast has no name for maps to unknown and gets the fallback text.
  const bool known = http::int_to_status(static_cast<unsigned>(status)) != http::status::unknown;
  std::string text = known ? std::string(http::obsolete_reason(status)) : std::string("Request failed");
  r.head.set(http::field::content_type, "text/plain; charset=utf-8");
  // The size must be read before text is moved into the body.
  set_content_length(r.head, text.size());
  r.body = std::move(text);
  return r;
}

http::status io_error_status(int error) {
  return (error == EACCES || error == EPERM) ? http::status::forbidden : http::status::not_found;
}

}  // namespace lumenkiln::preview
