#include "preview-core/content/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preview-core/content/error_response.hpp"
#include "preview-core/content/html_escape.hpp"
#include "preview-core/content/percent.hpp"
#include "preview-core/content/resolve_target.hpp"
#include "preview-core/content/utf8.hpp"

namespace lumenkiln::preview {
namespace {

using boost::beast::http::status;

// Ends inside the open title element, so the escaped title has to follow it directly. The policy
// lets nothing load and allows inline styles alone: a script, image or external style sheet added
// to the page would be blocked.
constexpr std::string_view page_head =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1\"><meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">"
    "<title>";

constexpr std::string_view page_style =
    "</title><style>:root{color-scheme:light dark;font-family:system-ui,sans-serif;background:#fafafa;"
    "color:#222}body{max-width:760px;margin:48px auto;padding:0 24px}h1{font-size:22px;font-weight:600;"
    "overflow-wrap:anywhere}p{font-size:14px;color:#666}ul{list-style:none;padding:0;border-top:1px "
    "solid #ddd}li{border-bottom:1px solid #e5e5e5}a{display:block;padding:14px 8px;color:inherit;"
    "text-decoration:none;overflow-wrap:anywhere}a:hover,a:focus-visible{background:#ededed}"
    "a:focus-visible{outline:2px solid currentColor;outline-offset:-2px}@media(prefers-color-scheme:"
    "dark){:root{background:#171717;color:#eee}p{color:#aaa}ul,li{border-color:#383838}a:hover,"
    "a:focus-visible{background:#272727}}</style></head><body><main><h1>";

constexpr std::string_view page_subtitle = "</h1><p>文件夹预览 · 只读</p><ul>";
constexpr std::string_view parent_line = "<li><a href=\"../\">../</a></li>";
// The name goes into the href percent-encoded, so it cannot hold a quote that ends the attribute.
// The link is relative and resolves inside this folder only if the page's address ends in a slash.
constexpr std::string_view entry_open = "<li><a href=\"";
constexpr std::string_view entry_middle = "\">";
constexpr std::string_view entry_close = "</a></li>";
constexpr std::string_view page_tail = "</ul></main></body></html>";

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Where a kept name sits in the one buffer that holds all names.
struct KeptName {
  // An offset instead of a view, because the buffer may move while names are still being appended.
  std::uint32_t offset;
  std::uint32_t size;
  bool is_file;
};

// Whether the entry is a folder (true), a regular file (false), or to be
// left out (empty): a link; a FIFO, socket or device, which the handler
// never serves; or an entry gone before it could be inspected.
std::optional<bool> folder_or_file(DIR* d, const dirent* e) {
  switch (e->d_type) {
    case DT_DIR: return true;
    case DT_REG: return false;
    case DT_UNKNOWN: {
      // Some file systems do not report kinds in the listing.
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      if (S_ISDIR(st.st_mode)) return true;
      if (S_ISREG(st.st_mode)) return false;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::string build_page(std::string_view title_text, bool with_parent, const std::vector<ListingEntry>& entries) {
  const std::size_t title_size = html_escaped_size(title_text);
  // Mirrors the appends below so that the page is built in one allocation; change both together.
  // The title counts twice, for the title element and the heading. A folder "a b" adds 5 bytes for
  // a%20b, 3 for the text and 2 for its slashes, besides the three fixed parts.
  std::size_t total = page_head.size() + page_style.size() + page_subtitle.size() + page_tail.size() +
                      2 * title_size + (with_parent ? parent_line.size() : 0);
  for (const ListingEntry& e : entries) {
    const std::size_t slash = e.is_file ? 0 : 1;
    total += entry_open.size() + percent_encoded_size(e.name) + entry_middle.size() +
             html_escaped_size(e.name) + entry_close.size() + 2 * slash;
  }

  std::string page;
  page.reserve(total);
  page.append(page_head);
  append_html_escaped(page, title_text);
  page.append(page_style);
  append_html_escaped(page, title_text);
  page.append(page_subtitle);
  if (with_parent) page.append(parent_line);
  for (const ListingEntry& e : entries) {
    const std::string_view slash = e.is_file ? "" : "/";
    page.append(entry_open);
    append_percent_encoded(page, e.name);
    page.append(slash);
    page.append(entry_middle);
    append_html_escaped(page, e.name);
    page.append(slash);
    page.append(entry_close);
  }
  page.append(page_tail);
  return page;
}

}  // namespace

ResolvedTarget render_listing(int dir, const Segments& segments) {
  // The directory stream owns a duplicate, so `dir` stays the caller's.
  const int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Status{io_error_status(errno)};
  std::unique_ptr<DIR, DirCloser> d(::fdopendir(fd));
  if (!d) {
    // Saved first, since close may overwrite errno. A failed fdopendir has not taken the
    // descriptor, so it is closed here.
    const int error = errno;
    ::close(fd);
    return Status{io_error_status(error)};
  }
  // The duplicate shares the read position with `dir`; start from the top.
  ::rewinddir(d.get());

  std::string names;
  std::vector<KeptName> kept;
  std::size_t count = 0;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) return Status{io_error_status(errno)};
      break;
    }
    // Points into the stream's own entry, which the next readdir may overwrite, so a kept name is
    // copied into names below.
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    // Every entry counts, also those left out below.
    if (++count > MAX_LISTING_ENTRIES) return Status{status::payload_too_large};
    // parse_request_path puts a decoded name through the same two tests, so a name it would refuse
    // is not offered as a link.
    if (!is_valid_utf8(name) || !is_safe_segment(name)) continue;
    const std::optional<bool> is_folder = folder_or_file(d.get(), e);
    if (!is_folder) continue;
    kept.push_back({static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()),
                    !*is_folder});
    names.append(name);
  }

  std::vector<ListingEntry> entries;
  entries.reserve(kept.size());
  for (const KeptName& k : kept) {
    // These views are valid only while names stays alive and unchanged, which holds from here
    // until the page is built.
    entries.push_back({k.is_file, std::string_view(names).substr(k.offset, k.size)});
  }
  // std::string_view compares bytes as unsigned char, so UTF-8 names sort
  // by their bytes.
  std::stable_sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
    // For a folder and a file, the folder comes first whatever the names are.
    if (a.is_file != b.is_file) return !a.is_file;
    return a.name < b.name;
  });

  // No segments means the top folder, which is titled "/" and gets no link to a parent.
  const std::string_view title = segments.empty() ? std::string_view("/") : std::string_view(segments.back());
  return Listing{build_page(title, !segments.empty(), entries)};
}

}  // namespace lumenkiln::preview
