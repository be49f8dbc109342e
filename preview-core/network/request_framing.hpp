#pragma once

#include <boost/beast/http/fields.hpp>

namespace lumenkiln::preview {

// Whether the body of a request can be framed, so that whatever follows it
// on the connection is not taken for a request of its own. A request without
// Transfer-Encoding is framed by its Content-Length (or has no body). With
// Transfer-Encoding, every field taken together must name "chunked" as the
// last coding and nowhere else, and the HTTP parser must have framed the body
// as chunked; anything else (gzip alone, chunked before another coding,
// chunked twice, an empty value) leaves the body's end unknown, and the
// request is answered 400 and the connection closed.
bool request_body_framed(const boost::beast::http::fields& fields, bool parser_chunked);

}  // namespace lumenkiln::preview
