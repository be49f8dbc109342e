#pragma once

#include "shell/builder.hpp"
#include "updater/update.hpp"

namespace lumenkiln::app {

// The updater's place among the shell's plugins: it registers the updater
// facility (updater/) as managed state, built from the package's
// updater settings and version, where the update commands find it. `test`
// is for drivers of the real program only.
shell::Plugin updater_plugin(updater::UpdaterTestOverrides test = {});

}  // namespace lumenkiln::app
