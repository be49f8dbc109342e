/*
 * Turns a folder path into an open directory handle and a list of addresses, without touching
 * registry state. The path is made canonical first, that result is opened, and the open handle
 * itself is then checked; a failure at any of these steps gives the same InvalidFolder.
 */
#include "preview-core/registry/prepare_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>
#include <utility>

namespace lumenkiln::preview {

runtime::Expected<PreparedFolder, PreviewError> prepare_folder(const std::filesystem::path& folder, bool lan,
                                                               const AddressSource& addresses) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return runtime::Unexpected(PreviewError::InvalidFolder);

  // A link that takes the folder's place after canonical() makes this open fail.
  FileDescriptor handle(::open(root.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_RDONLY));
  if (!handle.valid()) return runtime::Unexpected(PreviewError::InvalidFolder);
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return runtime::Unexpected(PreviewError::InvalidFolder);

  PreparedFolder prepared;
  prepared.root = std::move(root);
  prepared.folder_handle = std::make_shared<const FileDescriptor>(std::move(handle));
  prepared.addresses = addresses(lan);
  return prepared;
}

}  // namespace lumenkiln::preview
