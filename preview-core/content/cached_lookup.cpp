#include "preview-core/content/cached_lookup.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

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

bool is_regular(int fd, struct stat& st) { return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode); }

// The slow lookup opens every folder on the way for reading, so one that
// may be searched but not read answers 403 there; the same folders must be
// readable here. The names were just found in the cache, so the check does
// not wait either.
bool folders_readable(int folder, const Segments& segments) {
  if (::faccessat(folder, ".", R_OK, AT_EACCESS) != 0) return false;
  std::string path;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (i > 0) path.push_back('/');
    path += segments[i];
    if (::faccessat(folder, path.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return false;
  }
  return true;
}

}  // namespace

std::optional<OpenedFile> open_cached_file(const FileDescriptor& folder_handle, const Segments& segments) {
  if (segments.empty()) return std::nullopt;
  // The segments are safe names (no "..", no "/", no NUL), so joined they
  // are a relative path beneath the folder.
  std::string path;
  for (const auto& segment : segments) {
    if (!path.empty()) path.push_back('/');
    path += segment;
  }
  const int folder = folder_handle.get();
  struct stat st {};
  {
    // The name's own metadata first, so that nothing but a regular file
    // (never a device or a FIFO) is ever opened; a link anywhere fails.
    const FileDescriptor entry = open_cached(folder, path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (!entry.valid() || !is_regular(entry.get(), st)) return std::nullopt;
  }
  if (!folders_readable(folder, segments)) return std::nullopt;
  // Non-blocking for the same reason as in resolve_target.
  FileDescriptor file = open_cached(folder, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!file.valid() || !is_regular(file.get(), st)) return std::nullopt;
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(st.st_size), media_type_for(segments.back())};
}

}  // namespace lumenkiln::preview
