#pragma once

#include <boost/beast/http/message.hpp>

#include <string>

namespace lumenkiln::preview {

// The status line and the header fields of a response, ready to send:
// "HTTP/1.1 {status} {reason}\r\n", one line per field, then the blank line.
// Replaces the contents of `out`, whose capacity a connection reuses.
void serialize_head(const boost::beast::http::response_header<>& head, std::string& out);

}  // namespace lumenkiln::preview
