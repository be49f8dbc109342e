#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/expected.hpp"

namespace lumenkiln::shell {

// Where the instances of one application meet: a lock file and a
// Unix-domain socket in a folder of this user's own.
struct SingleInstancePaths {
  std::string folder;
  std::string lock;
  std::string socket;
};

// The folder is $XDG_RUNTIME_DIR when it is set to a folder, otherwise
// /tmp/<identifier>-<uid>, created with mode 0700; a fallback folder that is
// not a real folder of this user's with no access for others is refused.
// The file names derive from the identifier.
runtime::Expected<SingleInstancePaths, std::string> single_instance_paths(std::string_view identifier);

// What a second start hands to the running instance.
struct Activation {
  std::vector<std::string> args;
  std::string cwd;
};

// The message on the socket: JSON {"args": [...], "cwd": "..."}. Arguments
// and folder are bytes, not necessarily UTF-8.
std::string encode_activation(const Activation& activation);
std::optional<Activation> decode_activation(std::string_view message);

// This process's own command line and working folder.
Activation current_activation();

// The instance lock. The first process to take it is the primary and
// listens on the socket; the others are secondary.
class InstanceLock {
 public:
  // Takes the lock if no other process holds it. The error says why the
  // folder, lock file or socket could not be used.
  static runtime::Expected<InstanceLock, std::string> acquire(const SingleInstancePaths& paths);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

  bool primary() const { return listen_fd_ >= 0; }
  // The non-blocking listening socket of the primary.
  int listen_fd() const { return listen_fd_; }

 private:
  InstanceLock(SingleInstancePaths paths, int lock_fd, int listen_fd)
      : paths_(std::move(paths)), lock_fd_(lock_fd), listen_fd_(listen_fd) {}

  SingleInstancePaths paths_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

// The byte with which the primary answers a message that it has taken: the
// sender ends the write side after its message, and the primary answers
// once it has read up to that end.
inline constexpr char activation_ack = '\n';

// Sends `message` to the primary's socket and waits for its answer. A
// primary that holds the lock but does not listen yet is retried until
// `patience` has passed. True only when the primary answered: a message
// that sat in the queue of a listener that then closed is not delivered.
bool send_to_primary(const std::string& socket_path, std::string_view message, std::chrono::milliseconds patience);

// How a start ended its claim: as the primary (with the lock), or after a
// running primary took `message`.
struct Claim {
  std::optional<InstanceLock> primary;
  bool handed_over = false;
};

// Takes the lock, or hands `message` to the primary that holds it. A
// primary that is ending (its socket is closed, or it closes the connection
// without an answer) is waited for, and this start becomes the primary once
// the lock is free. After `patience` without either, the claim ends with
// neither. The error says why the lock or socket could not be used.
runtime::Expected<Claim, std::string> claim_or_hand_over(const SingleInstancePaths& paths, std::string_view message,
                                                         std::chrono::milliseconds patience);

}  // namespace lumenkiln::shell
