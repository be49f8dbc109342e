#pragma once

#include <sys/types.h>

#include "preview-core/content/folder_handle.hpp"
#include "preview-core/content/request_path.hpp"
#include "preview-core/content/resolved_target.hpp"

namespace lumenkiln::preview {

EntryKind entry_kind(mode_t mode);

// Looks `segments` up beneath the preview's folder, one name at a time and
// never following a link: a file (whatever `trailing_slash` says), a
// Redirect for a folder without its slash, the folder's "index.html", its
// listing, or a Status. Blocking: runs on the blocking pool only. Every
// descriptor it opens, except the file it returns, is closed when it returns.
ResolvedTarget resolve_target(const FileDescriptor& folder_handle, const Segments& segments,
                              bool trailing_slash);

// Opens the regular file `name` beneath the directory `dir` for reading,
// without following a link. Anything but a regular file (a folder, a link, a
// FIFO, a socket, a device) is a 404; a denied open is a 403.
ResolvedTarget open_file(int dir, const char* name);

}  // namespace lumenkiln::preview
