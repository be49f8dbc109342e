#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/builder.hpp"

namespace lumenkiln::shell::gtk {

// A builder whose build step makes the GTK 3 + WebKitGTK application. The
// build fails when GTK cannot be initialised (no display) or a plugin fails.
Builder default_builder();

// Called on the main thread when the program is started again while this
// instance runs, with the second start's arguments and working folder.
using SingleInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

// One running instance per user and application identifier. When another
// instance runs, this process hands its arguments and working folder to it
// and exits with code 0 while the application is being built, before any
// window exists.
Plugin single_instance_plugin(SingleInstanceCallback callback);

// The native folder dialog behind AppHandle::show_folder_dialog.
Plugin dialog_plugin();
// The system's URL handler behind AppHandle::open_url.
Plugin opener_plugin();
// The clipboard behind AppHandle::clipboard_write_text.
Plugin clipboard_plugin();

}  // namespace lumenkiln::shell::gtk
