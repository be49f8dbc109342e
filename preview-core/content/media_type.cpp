/*
 * Maps a file name to a media type through a sorted table built at compile time. media_type_for
 * cuts off the last extension, lowers its ASCII letters in a small stack buffer and finds it by
 * binary search. Both the search and the compile-time check below compare keys by their bytes, so
 * the table's order is part of the lookup's correctness. The views handed out refer to string
 * literals, so they stay valid for the whole run of the program and do not depend on the name
 * passed in.
 */
#include "preview-core/content/media_type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace lumenkiln::preview {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Extensions in lower case, sorted, each with the first type that the usual
// extension tables list for it.
constexpr auto media_types = std::to_array<Entry>({
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"abw", "application/x-abiword"},
    {"ai", "application/postscript"},
    {"aif", "audio/aiff"},
    {"aifc", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"apng", "image/apng"},
    {"appcache", "text/cache-manifest"},
    {"arc", "application/x-freearc"},
    {"asc", "application/pgp-signature"},
    {"atom", "application/atom+xml"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"azw", "application/vnd.amazon.ebook"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"bz", "application/x-bzip"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cc", "text/x-c"},
    {"cda", "application/x-cdf"},
    {"conf", "text/plain"},
    {"cpp", "text/x-c"},
    {"csh", "application/x-csh"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"cxx", "text/x-c"},
    {"deb", "application/x-debian-package"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dtd", "application/xml-dtd"},
    {"eot", "application/vnd.ms-fontobject"},
    {"eps", "application/postscript"},
    {"epub", "application/epub+zip"},
    {"exe", "application/x-msdownload"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"h", "text/x-c"},
    {"hh", "text/x-c"},
    {"hpp", "text/x-c"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"ini", "text/plain"},
    {"jar", "application/java-archive"},
    {"java", "text/x-java-source"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"jxl", "image/jxl"},
    {"kml", "application/vnd.google-earth.kml+xml"},
    {"kmz", "application/vnd.google-earth.kmz"},
    {"log", "text/plain"},
    {"m3u", "audio/x-mpegurl"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"manifest", "text/cache-manifest"},
    {"map", "application/json"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "application/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpkg", "application/vnd.apple.installer+xml"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"ogx", "application/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"php", "application/x-httpd-php"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"py", "text/x-python"},
    {"rar", "application/vnd.rar"},
    {"rss", "application/rss+xml"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"sig", "application/pgp-signature"},
    {"srt", "application/x-subrip"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"swf", "application/x-shockwave-flash"},
    {"tar", "application/x-tar"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "application/toml"},
    {"ts", "video/mp2t"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vsd", "application/vnd.visio"},
    {"vtt", "text/vtt"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"xsl", "application/xml"},
    {"xul", "application/vnd.mozilla.xul+xml"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
});

// Stops the build when a new row is put in the wrong place, where the search could miss it or its
// neighbours. Digits sort before letters and a prefix before the longer key, as in "bz", "bz2",
// "c". Equal keys would pass this check, and the search would then use the first of them.
static_assert(std::is_sorted(media_types.begin(), media_types.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; }),
              "the media-type table must stay sorted for its binary search");

// Sizes the stack buffer in media_type_for and must be at least as long as the longest key, or
// that row could never be found. The longest now is "webmanifest" with 11 characters, so there is
// some room for new rows.
constexpr std::size_t longest_extension = 16;

}  // namespace

// For "Photo.JPG" the extension is "JPG", the key becomes "jpg" and the result is "image/jpeg".
std::string_view media_type_for(std::string_view name) {
  static constexpr std::string_view fallback = "application/octet-stream";
  // Only the last dot counts: "a.tar.gz" is looked up as "gz" and gives "application/gzip". A
  // leading dot counts as well, so ".html" gives "text/html".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return fallback;
  const std::string_view ext = name.substr(dot + 1);
  // A name that ends in a dot has an empty extension. The upper limit also keeps the copy loop
  // below inside its buffer, so this test must stay ahead of it.
  if (ext.empty() || ext.size() > longest_extension) return fallback;

  char lower[longest_extension];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    // Changes A to Z only and does not depend on the locale. Other bytes are copied as they are,
    // so an extension with non-ASCII letters matches no row.
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The buffer has no terminating zero and is filled only up to the extension's length, so the
  // view needs that length.
  const std::string_view key(lower, ext.size());
  auto it = std::lower_bound(media_types.begin(), media_types.end(), key,
                             [](const Entry& e, std::string_view k) { return e.first < k; });
  // The search gives the first key that is not less than the one sought, which need not be equal
  // to it. For "jpf" it stops at "jpg", and for "zzz" it runs to the end, so both get the
  // fallback.
  if (it == media_types.end() || it->first != key) return fallback;
  return it->second;
}

}  // namespace lumenkiln::preview
