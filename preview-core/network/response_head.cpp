/*
 * Flattens a response head into the bytes that go out ahead of the body.
 */
#include "preview-core/network/response_head.hpp"

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace lumenkiln::preview {

namespace http = boost::beast::http;

void serialize_head(const http::response_header<>& head, std::string& out) {
  std::string_view reason = head.reason();
  // A head without its own reason gets the standard phrase for its status, such as "Not Found" for
  // 404.
  if (reason.empty()) reason = http::obsolete_reason(head.result());
  // Counted in the order the parts are appended, so that one reserve covers them: "200 OK" without
  // fields takes 9 + 3 + 1 + 2 + 2 + 2 = 19 bytes.
  std::size_t size = 9 + 3 + 1 + reason.size() + 2 + 2;
  for (const auto& field : head) size += field.name_string().size() + 2 + field.value().size() + 2;

  out.clear();
  out.reserve(size);
  out += "HTTP/1.1 ";
  char status[8];
  const auto end = std::to_chars(status, status + sizeof status, head.result_int()).ptr;
  out.append(status, end);
  out += ' ';
  out += reason;
  out += "\r\n";
  for (const auto& field : head) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
}

}  // namespace lumenkiln::preview
