#pragma once

#include <chrono>

namespace lumenkiln::preview {

// How long the accept loop waits before it tries again after the system ran
// out of descriptors or memory. The listener stays open meanwhile, so waiting
// clients stay in its queue; connections that end in the meantime give their
// descriptors back.
inline constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{50};

// What the accept loop does about one failed accept.
enum class AcceptErrorAction {
  // The error belongs to that one connection (it was aborted, or Linux passed
  // on a network error of the new socket): take the next one at once.
  RetryNow,
  // The process or the system is short of descriptors or memory: wait
  // ACCEPT_RETRY_DELAY, then try again.
  RetryLater,
  // The listener itself is broken (closed, shut down, not a listening
  // socket): the server ends.
  End,
};

// The action for an accept4 failure with error number `error`. An error not
// known to be the connection's or the listener's own is taken as a passing
// shortage: a server is never ended by an error that may go away.
AcceptErrorAction accept_error_action(int error);

}  // namespace lumenkiln::preview
