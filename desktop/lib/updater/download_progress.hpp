#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "shell/app_handle.hpp"

namespace lumenkiln::desktop {

// The install's two download callbacks. Each looks DesktopState up through
// `app` on every call and changes the status record under one hold of its
// lock.

// One received chunk: `downloaded` grows by `length`, saturating at 2^64 - 1
// instead of wrapping; `total` becomes the announced content length (or
// stays null without one). Phase and message are left alone.
void on_download_chunk(const shell::AppHandle& app, std::size_t length, std::optional<std::uint64_t> content_length);

// The whole body has arrived: the message says that the file is being
// verified; the phase stays "downloading".
void on_download_finished(const shell::AppHandle& app);

}  // namespace lumenkiln::desktop
