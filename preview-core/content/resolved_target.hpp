#pragma once

#include <ostream>  // boost/core's string_view needs the complete stream type

#include <boost/beast/http/status.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "preview-core/content/folder_handle.hpp"

namespace lumenkiln::preview {

namespace http = boost::beast::http;

// The kind of a name beneath a directory, from its own metadata without
// following it: a symbolic link is a Link, a directory a Directory and
// everything else a File.
enum class EntryKind { File, Directory, Link };

// An error status (403, 404 or 413) that answers the request.
struct Status {
  http::status code;
};

// The complete HTML of a folder listing.
struct Listing {
  std::string html;
};

// The path names a folder but lacks its trailing slash.
struct Redirect {};

// A regular file, open for reading only. `content_type` points into the
// compiled-in media-type table.
struct OpenedFile {
  FileDescriptor file;
  std::uint64_t size = 0;
  std::string_view content_type;
};

using ResolvedTarget = std::variant<Status, Listing, Redirect, OpenedFile>;

}  // namespace lumenkiln::preview
