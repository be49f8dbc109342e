#pragma once

#include <cstddef>
#include <string_view>

#include "preview-core/content/request_path.hpp"
#include "preview-core/content/resolved_target.hpp"

namespace lumenkiln::preview {

// The most entries one listing reads; the next one makes it a 413.
inline constexpr std::size_t MAX_LISTING_ENTRIES = 5000;

// One visible entry of a listing; `name` is valid UTF-8.
struct ListingEntry {
  bool is_file = true;  // a regular file; false for a folder
  std::string_view name;
};

// The HTML listing of the directory `dir` (a descriptor of this request's
// own, opened beneath the preview's folder) whose address has `segments`:
// folders first, then files, each group by the bytes of the name. Only
// folders and regular files are listed, as only those are served: links,
// FIFOs, sockets and devices are left out, and so are unsafe names and
// names that are not UTF-8. A folder with
// more than MAX_LISTING_ENTRIES entries (hidden ones included) gives Status
// 413; a folder that cannot be read 403 or 404. Blocking.
ResolvedTarget render_listing(int dir, const Segments& segments);

}  // namespace lumenkiln::preview
