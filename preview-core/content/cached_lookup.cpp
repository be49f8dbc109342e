#include "preview-core/content/cached_lookup.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "preview-core/content/media_type.hpp"

namespace lumenkiln::preview {
namespace {

// One name beneath `dir`, from the dentry cache only (EAGAIN otherwise),
// never through a link and never outside `dir`. A kernel without openat2
// fails with ENOSYS, and every lookup goes to the blocking pool.
FileDescriptor open_cached(int dir, const char* name, std::uint64_t flags) {
  open_how how{};
  how.flags = flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_CACHED;
  return FileDescriptor(static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how)));
}

constexpr std::uint64_t kDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_regular(int fd, struct stat& st) { return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode); }

}  // namespace

std::optional<OpenedFile> open_cached_file(const FileDescriptor& folder_handle, const Segments& segments) {
  if (segments.empty()) return std::nullopt;
  FileDescriptor current = open_cached(folder_handle.get(), ".", kDirectory);
  if (!current.valid()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    FileDescriptor next = open_cached(current.get(), segments[i].c_str(), kDirectory);
    if (!next.valid()) return std::nullopt;
    current = std::move(next);
  }
  const char* last = segments.back().c_str();
  struct stat st {};
  {
    // The name's own metadata first, so that nothing but a regular file
    // (never a device or a FIFO) is ever opened.
    const FileDescriptor entry = open_cached(current.get(), last, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (!entry.valid() || !is_regular(entry.get(), st)) return std::nullopt;
  }
  // Non-blocking for the same reason as in resolve_target.
  FileDescriptor file = open_cached(current.get(), last, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!file.valid() || !is_regular(file.get(), st)) return std::nullopt;
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(st.st_size), media_type_for(last)};
}

}  // namespace lumenkiln::preview
