#pragma once

#include <filesystem>
#include <optional>

#include "shell/app_context.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::app {

// The updater that DesktopState keeps, built once at start-up from the
// package: its updater settings (the "updater" object of the plugin
// settings, as the configuration writes it), its version as the one a
// release must exceed, and the running executable at `executable` (its path
// as recorded at start-up) as the file an install replaces. Nothing when the
// package's updater settings cannot be read.
std::optional<updater::UpdaterBuilder> package_updater(const shell::AppContext& context,
                                                       const std::filesystem::path& executable);

}  // namespace lumenkiln::app
