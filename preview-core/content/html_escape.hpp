#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenkiln::preview {

// `text` with &, <, >, " and ' written as &amp; &lt; &gt; &quot; &#39;.
std::string html_escape(std::string_view text);

// The same, appended to `out`; `html_escaped_size` is the length it adds.
void append_html_escaped(std::string& out, std::string_view text);
std::size_t html_escaped_size(std::string_view text);

}  // namespace lumenkiln::preview
