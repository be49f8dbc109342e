/*
 * Finds the inline scripts of an HTML page and turns each into a content-security hash source, and
 * maps a page request to a URL on the development server. The scan looks for tags in a lower-cased
 * copy but hashes the original text, because a hash matches only the exact bytes, so both strings
 * must keep the same offsets.
 */
#include "shell/gtk/dev_page.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace lumenkiln::shell::gtk {
namespace {

// Each byte maps to one byte, so an offset found in the copy also holds in the original.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether the start tag's attribute text, already in lower case, names a
// src attribute.
bool has_src(std::string_view lower) {
  // Both sides of a match are checked: "data-src=" fails on the "-" before it and "srcset=" on the
  // "s" after it, while "src =" passes.
  for (size_t at = lower.find("src"); at != std::string::npos; at = lower.find("src", at + 3)) {
    const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(lower[at - 1])) != 0;
    size_t after = at + 3;
    while (after < lower.size() && std::isspace(static_cast<unsigned char>(lower[after])) != 0) ++after;
    if (starts && after < lower.size() && lower[after] == '=') return true;
  }
  return false;
}

std::string sha256_source(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string out = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return out;
}

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> out;
  const std::string lower = ascii_lower(html);
  size_t at = 0;
  for (;;) {
    at = lower.find("<script", at);
    if (at == std::string::npos) break;
    const size_t name_end = at + 7;
    // "<scripts>" or "<script-x>" is another element.
    if (name_end < lower.size() && lower[name_end] != '>' && lower[name_end] != '/' &&
        std::isspace(static_cast<unsigned char>(lower[name_end])) == 0) {
      at = name_end;
      continue;
    }
    const size_t tag_end = lower.find('>', name_end);
    if (tag_end == std::string::npos) break;
    const size_t close = lower.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src(std::string_view(lower).substr(name_end, tag_end - name_end))) {
      // With tag_end 7 and close 9, substr(8, 1) takes the single byte between the tags.
      out.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    }
    at = close + 8;
  }
  return out;
}

std::string dev_server_url(std::string_view dev_url, std::string_view page_request_uri) {
  std::string_view rest;
  if (const size_t scheme_end = page_request_uri.find("://"); scheme_end != std::string_view::npos) {
    rest = page_request_uri.substr(scheme_end + 3);
    const size_t path = rest.find_first_of("/?#");
    rest = path == std::string_view::npos ? std::string_view() : rest.substr(path);
  }
  // A rest of "//a.js?v=1#x" becomes "a.js?v=1": the fragment is dropped, and the leading slashes
  // go because the base supplies the separator. A URI without "://" leaves rest empty and gives
  // the base alone.
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string out(dev_url);
  if (out.empty() || out.back() != '/') out += '/';
  out += rest;
  return out;
}

}  // namespace lumenkiln::shell::gtk
