#pragma once

#include <optional>

#include "preview-core/content/folder_handle.hpp"
#include "preview-core/content/request_path.hpp"
#include "preview-core/content/resolved_target.hpp"

namespace lumenkiln::preview {

// The regular file that `segments` name beneath the preview's folder, found
// without blocking: the same steps as resolve_target (each folder on the way
// opened for reading, the name's own metadata checked before the file is
// opened, no link followed anywhere), each done only when the kernel can
// answer it from its caches (openat2 with RESOLVE_CACHED). Nothing when any
// step would have to wait for the disk, fails, or finds anything but a
// regular file: resolve_target then does the lookup on the blocking pool
// and gives the answer for those cases. May run on a runtime thread.
std::optional<OpenedFile> open_cached_file(const FileDescriptor& folder_handle, const Segments& segments);

}  // namespace lumenkiln::preview
