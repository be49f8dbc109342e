/*
 * Turns a requested path into a file of the embedded page and the headers that go with it.
 * serve_page_file normalises the path, tries up to four keys against the PageFiles it is given,
 * and derives content type and policy from the key that answered, not from the request.
 * page_policy_header merges the CSP hashes into the configured policy text. Nothing is kept
 * between calls.
 */
#include "shell/page_request.hpp"

#include <array>
#include <utility>

namespace lumenkiln::shell {
namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit; percent_decode relies on the -1 to
// leave such a "%" alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Two characters must follow the "%". For "%20", i is 0 and 0 + 2 < 3 holds, so the byte is 2
    // * 16 + 0 = 32, a space; a cut-off "%2" at the end is copied as written.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view directive_name(std::string_view directive) {
  size_t end = directive.find_first_of(" \t");
  return directive.substr(0, end);
}

}  // namespace

std::optional<PageResponse> serve_page_file(const PageFiles& files, std::string_view request_path,
                                            std::string_view policy) {
  // The slash goes before decoding, so an encoded "%2F" at the end is kept. "/" becomes empty here
  // and ends up as "/index.html"; "/docs/" becomes "/docs".
  if (ends_with(request_path, "/")) request_path.remove_suffix(1);
  std::string key = percent_decode(request_path);
  if (key.empty()) key = "index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');

  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    auto body = files.get(candidate);
    if (!body) continue;
    PageResponse response;
    response.path = candidate;
    response.body = std::move(*body);
    response.content_type = page_content_type(candidate);
    // Judged by the file that answered, so a missing script that falls back to "/index.html" still
    // gets the policy.
    if (ends_with(candidate, ".html")) {
      response.content_security_policy = page_policy_header(policy, files.csp_hashes(candidate));
    }
    return response;
  }
  return std::nullopt;
}

std::string page_policy_header(std::string_view policy, const std::vector<CspHash>& hashes) {
  std::string script_sources;
  std::string style_sources;
  for (const auto& h : hashes) {
    std::string& to = h.kind == CspHash::Kind::Script ? script_sources : style_sources;
    // The leading space lets the list be appended directly to a whole directive or to a bare
    // directive name.
    to += ' ';
    to += h.source;
  }

  std::string out;
  bool saw_script = false;
  bool saw_style = false;
  auto append = [&out](std::string_view directive, std::string_view extra) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += extra;
  };
  size_t start = 0;
  // With start == size() still allowed, an empty policy or a trailing ";" yields one empty
  // directive, which is skipped. The last piece sets start to size() + 1, which ends the loop.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = trim(policy.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    std::string_view name = directive_name(directive);
    if (name == "script-src") {
      saw_script = true;
      append(directive, script_sources);
    } else if (name == "style-src") {
      saw_style = true;
      append(directive, style_sources);
    } else {
      append(directive, "");
    }
  }
  if (!saw_script && !script_sources.empty()) append("script-src", script_sources);
  if (!saw_style && !style_sources.empty()) append("style-src", style_sources);
  return out;
}

std::string_view page_content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},      {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},        {".svg", "image/svg+xml"},   {".png", "image/png"},
      {".ico", "image/x-icon"},    {".json", "application/json"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},      {".txt", "text/plain"},      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},     {".map", "application/json"},
  };
  // The dot belongs to the extension, so "/a.mjs" does not match ".js" and "/a.woff2" does not
  // match ".woff".
  for (const auto& [ext, type] : types) {
    if (ends_with(path, ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace lumenkiln::shell
