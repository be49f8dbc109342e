#pragma once

#include <string_view>

namespace lumenkiln::preview {

// The media type of a file name, from the text after its last "." looked up
// without regard to case in the compiled-in table; "application/octet-stream"
// for no extension or one the table lacks. No charset parameter is added.
std::string_view media_type_for(std::string_view name);

}  // namespace lumenkiln::preview
