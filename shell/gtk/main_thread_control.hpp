#pragma once

namespace lumenkiln::shell::gtk {

// The application opens the dispatch when it is built, on the thread that
// becomes its main thread, and closes it when its loop has ended; closing
// destroys the jobs still queued, unrun, on the main thread.
void open_main_dispatch();
void close_main_dispatch();

}  // namespace lumenkiln::shell::gtk
