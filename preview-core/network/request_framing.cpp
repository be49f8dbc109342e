/*
 * Decides whether a request body has a known end by joining the Transfer-Encoding fields into one
 * list of codings and weighing that against the parser's own verdict; the connection asks before
 * it calls the handler.
 */
#include "preview-core/network/request_framing.hpp"

#include <boost/beast/core/string.hpp>

#include <string_view>

namespace lumenkiln::preview {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool request_body_framed(const boost::beast::http::fields& fields, bool parser_chunked) {
  namespace http = boost::beast::http;
  auto [first, last] = fields.equal_range(http::field::transfer_encoding);
  if (first == last) return true;
  // The codings of every field in order, as one list; empty elements count
  // for nothing.
  int chunked_seen = 0;
  bool last_is_chunked = false;
  for (auto it = first; it != last; ++it) {
    std::string_view rest = it->value();
    for (;;) {
      const auto comma = rest.find(',');
      const std::string_view coding = trimmed(rest.substr(0, comma));
      if (!coding.empty()) {
        last_is_chunked = boost::beast::iequals(coding, "chunked");
        if (last_is_chunked) ++chunked_seen;
      }
      // This must leave before the next step: npos + 1 wraps to 0, so nothing would be removed and
      // the loop would never end.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // "chunked, gzip" fails on last_is_chunked, "chunked, chunked" on a count of 2.
  return parser_chunked && last_is_chunked && chunked_seen == 1;
}

}  // namespace lumenkiln::preview
