#pragma once

#include <string>
#include <vector>

namespace lumenkiln::shell::gtk {

// Settings of the page engine that WebKitGTK takes only from the
// environment. The one set here: no DMA-BUF renderer, which a single local
// page drawn without hardware acceleration does not need; without it the
// page paints sooner and the program maps less of the GL stack.
//
// Sets what the user has not set already. Call it first thing in main(),
// before any thread exists: setenv is not safe while another thread may
// read the environment.
void prepare_engine_environment();

// The variables prepare_engine_environment added. The programs this one
// starts (the user's browser through the opener, the restarted image) get
// the environment without them, as the user gave it.
const std::vector<std::string>& added_engine_variables();

// This process's environment, "NAME=value" each, without the added
// variables.
std::vector<std::string> user_environment();

}  // namespace lumenkiln::shell::gtk
