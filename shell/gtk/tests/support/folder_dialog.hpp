#pragma once

#include <gtk/gtk.h>

namespace lumenkiln::shell::gtk::testing {

// The visible folder dialog of this process, or null. Main thread only.
GtkWidget* open_folder_dialog();

}  // namespace lumenkiln::shell::gtk::testing
