#pragma once

#include <cstdint>
#include <span>

#include "shell/app_context.hpp"

namespace lumenkiln::app {

// The application package's data, generated at build time from the
// configuration (config/), the permission definitions (permissions/) and the
// grants (capabilities/) of this folder. See tools/gen_package.cpp.

shell::AppConfig package_config();
shell::PackageMetadata package_metadata();
// The application's own manifest: an allowing and a denying permission for
// each of its commands.
shell::PermissionManifest app_permission_manifest();
// The grants, resolved when the program was built.
shell::PermissionTable package_permission_table();
// The 32 × 32 packaging icon, compiled in as the default window icon.
std::span<const std::uint8_t> default_window_icon_png();

}  // namespace lumenkiln::app
