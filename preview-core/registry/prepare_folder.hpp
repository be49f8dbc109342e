#pragma once

#include <boost/asio/ip/address_v4.hpp>

#include <filesystem>
#include <functional>
#include <vector>

#include "preview-core/content/folder_handle.hpp"
#include "preview-core/registry/preview_info.hpp"
#include "runtime/expected.hpp"

namespace lumenkiln::preview {

// The addresses a preview can be reached at, for its scope (lan_addresses).
using AddressSource = std::function<std::vector<boost::asio::ip::address_v4>(bool lan)>;

// What a start needs of its folder, found before any lock is taken.
struct PreparedFolder {
  std::filesystem::path root;  // the canonical path
  FolderHandle folder_handle;  // the open folder; the server takes it over
  std::vector<boost::asio::ip::address_v4> addresses;
};

// Resolves `folder` to its canonical path (every link followed), opens that
// path as a directory without following a link in its last component, and
// enumerates the addresses. Blocking: runs on the blocking pool.
// Errors: InvalidFolder when the folder is missing, not readable, not a
// directory or a link.
runtime::Expected<PreparedFolder, PreviewError> prepare_folder(const std::filesystem::path& folder, bool lan,
                                                               const AddressSource& addresses);

}  // namespace lumenkiln::preview
