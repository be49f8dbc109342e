#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "preview-core/content/folder_handle.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::preview::testing {

// A descriptor of the folder, as a preview's start opens it.
inline FolderHandle handle(const test_support::TempDir& folder) {
  const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + folder.path().string());
  return std::make_shared<const FileDescriptor>(fd);
}

// Reads everything from `fd` starting at `offset`.
inline std::string read_all(int fd, off_t offset = 0) {
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

}  // namespace lumenkiln::preview::testing
