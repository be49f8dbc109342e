#pragma once

#include <ostream>  // boost/core's string_view needs the complete stream type

#include <boost/beast/http/status.hpp>

#include "preview-core/content/response.hpp"

namespace lumenkiln::preview {

// A plain-text response of `status` whose body is the status's standard
// reason phrase ("Request failed" for a status without one), with its
// Content-Type and Content-Length.
Response error_response(http::status status);

// The status for a failed file-system call's errno: 403 when permission was
// denied (EACCES, EPERM), 404 for everything else, a link met with
// O_NOFOLLOW (ELOOP) included.
http::status io_error_status(int error);

// Sets Content-Length to `length`.
void set_content_length(http::response_header<>& head, std::uint64_t length);

}  // namespace lumenkiln::preview
