#pragma once

#include <chrono>

namespace lumenkiln::preview {

// The one time limit a connection is under at any moment: while a request
// head is awaited, a fixed time from the start of the wait; while a response
// is written, a time from the last moment the client took any of its bytes;
// none while the handler works on a request. Owned by the connection's task
// and only touched from it; a single timer checks it (see http_connection).
class ConnectionDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionDeadline(Clock::duration head_limit, Clock::duration write_limit)
      : head_limit_(head_limit), write_limit_(write_limit) {}

  void await_head() { arm(head_limit_, false); }
  void start_writing() { arm(write_limit_, true); }
  // Some bytes of the response were taken: the client is still reading.
  void progressed() { at_ = Clock::now() + write_limit_; }
  void stop() { active_ = writing_ = false; }

  bool active() const { return active_; }
  bool writing() const { return writing_; }
  Clock::time_point at() const { return at_; }
  // The shorter of the two limits.
  Clock::duration shortest() const { return head_limit_ < write_limit_ ? head_limit_ : write_limit_; }

 private:
  void arm(Clock::duration limit, bool writing) {
    at_ = Clock::now() + limit;
    active_ = true;
    writing_ = writing;
  }

  Clock::duration head_limit_;
  Clock::duration write_limit_;
  Clock::time_point at_{};
  bool active_ = false;
  bool writing_ = false;
};

}  // namespace lumenkiln::preview
