// Kept apart: the X11 headers define macros (Bool, Status, None) that clash
// with C++ code.
#include "shell/gtk/x11_time.hpp"

#include <gdk/gdkx.h>

namespace lumenkiln::shell::gtk {

guint32 user_action_time(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) return gdk_x11_get_server_time(native);
  return GDK_CURRENT_TIME;
}

}  // namespace lumenkiln::shell::gtk
