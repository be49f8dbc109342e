#pragma once

namespace lumenkiln::preview {

// Raises the process's soft limit on open descriptors to its hard limit, so
// that the previews' connections and open files are bounded by what the
// system allows rather than by the shell's default (often 1024). Call once
// at start-up, before any thread is started. Returns false when the limit
// could not be read or set; the server still runs, its accept loop waits out
// a shortage of descriptors.
bool raise_descriptor_limit();

}  // namespace lumenkiln::preview
