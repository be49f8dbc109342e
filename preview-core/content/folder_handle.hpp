#pragma once

#include <memory>
#include <utility>

#include <unistd.h>

namespace lumenkiln::preview {

// An owned POSIX file descriptor, closed when dropped.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

// The open directory of a previewed folder, shared by its server and every
// request that still looks something up beneath it. Every lookup of a
// preview goes through this descriptor (openat and friends), never through
// a path string.
using FolderHandle = std::shared_ptr<const FileDescriptor>;

}  // namespace lumenkiln::preview
