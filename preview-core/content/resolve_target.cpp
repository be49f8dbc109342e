#include "preview-core/content/resolve_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "preview-core/content/error_response.hpp"
#include "preview-core/content/listing.hpp"
#include "preview-core/content/media_type.hpp"

namespace lumenkiln::preview {
namespace {

using boost::beast::http::status;

Status failed() { return Status{io_error_status(errno)}; }

// Opens the directory `name` beneath `dir`; a link fails with ELOOP. Each
// open gives a file description of its own, so the read position of a
// listing is never shared with another request.
FileDescriptor open_directory(int dir, const char* name) {
  return FileDescriptor(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool is_servable(const struct stat& st) { return entry_kind(st.st_mode) == EntryKind::File && S_ISREG(st.st_mode); }

// The part of open_file after the name's own metadata has been read and
// found to be a regular file.
ResolvedTarget open_checked_file(int dir, const char* name) {
  // Non-blocking, so that a FIFO put in the file's place since it was
  // checked cannot hang the open; reads of a regular file are unaffected.
  FileDescriptor file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return failed();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return failed();
  // The name may have been replaced between the check and the open.
  if (!is_servable(st)) return Status{status::not_found};
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(st.st_size), media_type_for(name)};
}

}  // namespace

EntryKind entry_kind(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::File;
}

ResolvedTarget open_file(int dir, const char* name) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failed();
  if (!is_servable(st)) return Status{status::not_found};
  return open_checked_file(dir, name);
}

ResolvedTarget resolve_target(const FileDescriptor& folder_handle, const Segments& segments,
                              bool trailing_slash) {
  FileDescriptor current = open_directory(folder_handle.get(), ".");
  if (!current.valid()) return failed();

  if (!segments.empty()) {
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      FileDescriptor next = open_directory(current.get(), segments[i].c_str());
      if (!next.valid()) return failed();
      current = std::move(next);
    }
    const char* last = segments.back().c_str();
    struct stat st {};
    if (::fstatat(current.get(), last, &st, AT_SYMLINK_NOFOLLOW) != 0) return failed();
    switch (entry_kind(st.st_mode)) {
      case EntryKind::Link:
        return Status{status::not_found};
      case EntryKind::File:
        if (!S_ISREG(st.st_mode)) return Status{status::not_found};
        return open_checked_file(current.get(), last);
      case EntryKind::Directory: {
        FileDescriptor next = open_directory(current.get(), last);
        if (!next.valid()) return failed();
        current = std::move(next);
        break;
      }
    }
  }

  if (!trailing_slash) return Redirect{};

  struct stat index {};
  if (::fstatat(current.get(), "index.html", &index, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return render_listing(current.get(), segments);
    return failed();
  }
  // A folder or a link named index.html hides the listing as well.
  if (!is_servable(index)) return Status{status::not_found};
  return open_checked_file(current.get(), "index.html");
}

}  // namespace lumenkiln::preview
