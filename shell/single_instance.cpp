/*
 * Decides which start of the application becomes the primary and carries the command line of a
 * later start over to it. An flock on a lock file settles the role, and the primary then listens
 * on a Unix-domain socket beside it. A start first gets its paths and its encoded activation, then
 * calls claim_or_hand_over, which alternates between trying the lock and delivering the message
 * until one works or time runs out. The socket file is created and removed while the lock is held,
 * so the lock also guards that path.
 */
#include "shell/single_instance.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace lumenkiln::shell {
namespace {

// Reads errno when called, so it has to run before close() or another call that may overwrite the
// value.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// stat() follows links, so a link to a folder counts as a folder here.
bool is_folder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The fallback folder under /tmp, which anyone can create first: it must be
// a real folder (not a link), owned by this user, with no access for others.
runtime::Expected<std::string, std::string> private_fallback_folder(std::string_view identifier) {
  std::string folder = "/tmp/" + std::string(identifier) + "-" + std::to_string(getuid());
  // EEXIST is accepted because an earlier start may have made the folder; the checks below decide
  // whether it can be used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return runtime::Unexpected(errno_text("cannot create " + folder));
  }
  struct stat st {};
  // lstat() looks at the link itself, so a link placed at this path fails the S_ISDIR test instead
  // of being followed.
  if (lstat(folder.c_str(), &st) != 0) return runtime::Unexpected(errno_text("cannot inspect " + folder));
  // 077 covers the group and other bits: 0700 & 077 is 0 and passes, while 0750 & 077 is 050 and
  // is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    return runtime::Unexpected(folder + " is not a private folder of this user");
  }
  return folder;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too, so a path as long as sun_path is refused. With the 108 bytes
  // of Linux, 107 characters is the longest path accepted.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

runtime::Expected<SingleInstancePaths, std::string> single_instance_paths(std::string_view identifier) {
  std::string folder;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is passed over, because it would name a different folder for each working
  // folder and the instances would not meet.
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && is_folder(runtime_dir)) {
    folder = runtime_dir;
  } else {
    auto fallback = private_fallback_folder(identifier);
    if (!fallback) return runtime::Unexpected(fallback.error());
    folder = std::move(fallback.value());
  }
  SingleInstancePaths paths;
  paths.lock = folder + "/" + std::string(identifier) + ".lock";
  paths.socket = folder + "/" + std::string(identifier) + ".sock";
  // Moved last, since the two lines above still read the folder.
  paths.folder = std::move(folder);
  return paths;
}

std::string encode_activation(const Activation& activation) {
  boost::json::array args;
  for (const auto& a : activation.args) args.emplace_back(a);
  boost::json::object message;
  message["args"] = std::move(args);
  message["cwd"] = activation.cwd;
  return boost::json::serialize(message);
}

// Accepts a message whole or not at all: malformed JSON, a missing key or a single argument that
// is no string gives nothing. Other keys in the object are ignored.
std::optional<Activation> decode_activation(std::string_view message) {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;  // arguments are bytes
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(message, ec, {}, options);
  if (ec || !v.is_object()) return std::nullopt;
  const auto* args = v.get_object().if_contains("args");
  const auto* cwd = v.get_object().if_contains("cwd");
  if (args == nullptr || !args->is_array() || cwd == nullptr || !cwd->is_string()) return std::nullopt;
  Activation out;
  for (const auto& a : args->get_array()) {
    if (!a.is_string()) return std::nullopt;
    out.args.emplace_back(a.get_string());
  }
  out.cwd = std::string(cwd->get_string());
  return out;
}

Activation current_activation() {
  Activation out;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  size_t start = 0;
  // The kernel ends each argument with a NUL, so empty arguments survive and the last NUL adds
  // none: "app\0--x\0\0" gives "app", "--x" and "".
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr && errno == ERANGE) buf.resize(buf.size() * 2);
  out.cwd = buf.data();
  return out;
}

// Has three outcomes: a primary with lock and listening socket, a secondary whose listen
// descriptor is -1, or an error. The kernel drops an flock when its last descriptor closes, even
// after a crash, so the lock file can stay on disk without blocking the next start.
runtime::Expected<InstanceLock, std::string> InstanceLock::acquire(const SingleInstancePaths& paths) {
  int lock_fd = open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return runtime::Unexpected(errno_text("cannot open " + paths.lock));
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    // Another holder is a normal result, not an error. The descriptor is kept in the object, which
    // closes it later, but it holds no lock.
    if (err == EWOULDBLOCK) return InstanceLock(paths, lock_fd, -1);
    close(lock_fd);
    // close() may have changed errno, and the message below must name the flock failure.
    errno = err;
    return runtime::Unexpected(errno_text("cannot lock " + paths.lock));
  }

  // The lock is ours, so a socket file left behind is stale.
  sockaddr_un addr{};
  if (!fill_address(paths.socket, addr)) {
    close(lock_fd);
    return runtime::Unexpected(paths.socket + " is too long for a socket");
  }
  // bind() fails with EADDRINUSE while a file exists at the path. Finding none is fine, so the
  // result is not looked at.
  unlink(paths.socket.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    close(lock_fd);
    return runtime::Unexpected(errno_text("cannot create a socket"));
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    // The text is built before the two close() calls, which could replace errno.
    std::string error = errno_text("cannot listen on " + paths.socket);
    close(fd);
    close(lock_fd);
    return runtime::Unexpected(std::move(error));
  }
  return InstanceLock(paths, lock_fd, fd);
}

// Leaves -1 in the source, so its destructor neither closes the descriptors nor removes the socket
// file that now belongs to the new object.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : paths_(std::move(other.paths_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)) {}

InstanceLock::~InstanceLock() {
  if (listen_fd_ >= 0) {
    // Still holding the lock, so the socket file is ours to remove.
    unlink(paths_.socket.c_str());
    close(listen_fd_);
  }
  // Released last: were the lock free before the unlink above, the next primary could already have
  // bound its own socket at that path and would lose it.
  if (lock_fd_ >= 0) close(lock_fd_);
}

namespace {

// NoListener means that no connection came about; NotAnswered means that one did but brought no
// acknowledgement. Both callers retry on either.
enum class Delivery { Taken, NoListener, NotAnswered };

// One attempt: connect, write the message, end the write side and wait for
// the answer until `deadline`.
Delivery deliver_once(const sockaddr_un& addr, std::string_view message,
                      std::chrono::steady_clock::time_point deadline) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Delivery::NoListener;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return Delivery::NoListener;
  }
  size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process.
    ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  Delivery result = Delivery::NotAnswered;
  // The message carries no length, so ending the write side is what tells the primary that it is
  // complete.
  if (sent == message.size() && shutdown(fd, SHUT_WR) == 0) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      // Waits at most one second per round, which also keeps the value within int; the loop then
      // measures the time left again.
      const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      char answer = 0;
      const ssize_t n = recv(fd, &answer, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && answer == activation_ack) result = Delivery::Taken;
      break;  // the answer, or the end without one
    }
  }
  close(fd);
  return result;
}

}  // namespace

bool send_to_primary(const std::string& socket_path, std::string_view message, std::chrono::milliseconds patience) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return false;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The deadline is tested after an attempt, so at least one is made whatever the patience.
  for (;;) {
    if (deliver_once(addr, message, deadline) == Delivery::Taken) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

runtime::Expected<Claim, std::string> claim_or_hand_over(const SingleInstancePaths& paths, std::string_view message,
                                                         std::chrono::milliseconds patience) {
  sockaddr_un addr{};
  if (!fill_address(paths.socket, addr)) return runtime::Unexpected(paths.socket + " is too long for a socket");
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Tried anew in each round, because the holder may have ended since the last one. A
    // secondary's InstanceLock is destroyed at the end of the round, which closes its descriptor.
    auto lock = InstanceLock::acquire(paths);
    if (!lock) return runtime::Unexpected(lock.error());
    if (lock->primary()) return Claim{std::move(lock.value()), false};
    // Not ours: the holder either takes the message, or it is ending and
    // lets the lock go soon.
    if (deliver_once(addr, message, deadline) == Delivery::Taken) return Claim{std::nullopt, true};
    // Neither field is set here, which is how the caller tells a timeout from the other two
    // results.
    if (std::chrono::steady_clock::now() >= deadline) return Claim{};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace lumenkiln::shell
