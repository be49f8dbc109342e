#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runtime/expected.hpp"
#include "shell/app_context.hpp"

namespace lumenkiln::shell::gtk {

// The size of window icons; Linux has no system metric for it.
inline constexpr int window_icon_size = 32;

// Decodes an image file (PNG) into a window icon of `size` × `size` pixels,
// scaled when the image has another size. May run on any thread. The error
// is the decoder's reason.
runtime::Expected<WindowIcon, std::string> decode_window_icon(std::span<const std::uint8_t> image, int size);

}  // namespace lumenkiln::shell::gtk
