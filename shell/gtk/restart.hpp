#pragma once

#include <string>

namespace lumenkiln::shell::gtk {

// Starts the program again in this process: the file at `executable` (the
// path recorded at start-up, which an update may have replaced) with the
// arguments of this start. Every descriptor but standard input, output and
// error is marked close-on-exec first, so the new image inherits none of the
// old one's sockets, pipes and files. Ends the process with `code` when the
// exec fails.
[[noreturn]] void restart_process(const std::string& executable, int code);

// Marks every open descriptor from 3 up close-on-exec: with close_range
// where the kernel has CLOSE_RANGE_CLOEXEC (Linux 5.11), otherwise
// descriptor by descriptor.
void mark_descriptors_close_on_exec();
// The descriptor-by-descriptor way: those listed in /proc/self/fd, or every
// number below the descriptor limit when /proc is not there.
void mark_descriptors_close_on_exec_one_by_one();

// Reaps the child processes that this process has at the moment: those
// already ended at once, the others on a thread of their own as they end.
// After a restart they are the old image's (the page engine's helper
// processes among them), which nothing in the new image waits for. The
// program calls it first thing at start-up, before anything of its own
// starts a child process, so that no child that a library watches is taken.
void reap_inherited_children();

}  // namespace lumenkiln::shell::gtk
