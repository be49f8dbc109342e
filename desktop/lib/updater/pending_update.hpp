#pragma once

#include "updater/update.hpp"

namespace lumenkiln::desktop {

// The update found by the last check that found a trusted newer release: the
// updater's own update object (version, notes, download address,
// signature, download time-out and the updater's settings). Only the install
// reads it; it is never part of a reply.
using PendingUpdate = updater::Update;

}  // namespace lumenkiln::desktop
