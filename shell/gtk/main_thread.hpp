#pragma once

#include <functional>

namespace lumenkiln::shell::gtk {

// The one way other threads reach the GTK main thread. Jobs run in the order
// they were posted, on the thread that runs the GLib main loop.
//
// Returns false when the main loop can no longer be reached (it has ended);
// the job is then destroyed unrun on the calling thread, so a job must not
// own GTK objects.
bool post_to_main(std::function<void()> job);

// True on the thread that built the application (the GTK main thread).
bool on_main_thread();

}  // namespace lumenkiln::shell::gtk
