#pragma once

namespace lumenkiln::desktop {

// The update found by the last check that found a trusted newer release: what
// the install needs to download, verify and run it. It is defined by the
// update check; the status record only keeps it.
struct PendingUpdate;

}  // namespace lumenkiln::desktop
