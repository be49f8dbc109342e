#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>

#include "shell/app_context.hpp"

namespace lumenkiln::app {

// Builds the application package in the order of its parts (configuration,
// page files, default window icon, metadata, manifests, permission table)
// and moves the page files in. It has no failure result: its data is fixed
// at build time.
shell::AppContext build_app_context(shell::EmbeddedPageFiles page_files);

// Decodes the packaging icon at the window-icon size. When it cannot be
// decoded, the warning "failed to load the default window icon from the
// application icon resource: " and the cause go to `warnings`, and there is
// no default icon.
std::optional<shell::WindowIcon> load_default_window_icon(std::span<const std::uint8_t> image,
                                                          std::ostream& warnings);

}  // namespace lumenkiln::app
