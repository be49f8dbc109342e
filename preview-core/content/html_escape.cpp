#include "preview-core/content/html_escape.hpp"

namespace lumenkiln::preview {
namespace {

// The entity for a byte that needs one, or an empty view. One pass over the
// text gives the same result as replacing "&" first and the others after it:
// no entity is escaped twice.
std::string_view entity_for(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
  }
}

}  // namespace

std::size_t html_escaped_size(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    auto e = entity_for(c);
    n += e.empty() ? 1 : e.size();
  }
  return n;
}

void append_html_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto e = entity_for(text[i]);
    if (e.empty()) continue;
    out.append(text.substr(run, i - run));
    out.append(e);
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(html_escaped_size(text));
  append_html_escaped(out, text);
  return out;
}

}  // namespace lumenkiln::preview
