#pragma once

#include <gtk/gtk.h>

namespace lumenkiln::shell::gtk {

// The time stamp for a request to raise and focus `window`. On X11 a window
// manager honours such a request with the X server's current time, while
// GDK_CURRENT_TIME alone is often refused as focus stealing.
guint32 user_action_time(GtkWindow* window);

}  // namespace lumenkiln::shell::gtk
