#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumenkiln::preview::testing {

// One response as read off the wire.
struct RawResponse {
  int status = 0;
  std::string head;  // status line and fields, without the blank line
  std::string body;

  // The value of the first field `name` (compared case-insensitively), or empty.
  std::string field(std::string_view name) const {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
      const std::size_t start = pos + 2;
      const std::size_t end = head.find("\r\n", start);
      const std::string_view line(head.data() + start, (end == std::string::npos ? head.size() : end) - start);
      const std::size_t colon = line.find(':');
      if (colon == name.size()) {
        bool same = true;
        for (std::size_t i = 0; i < colon; ++i) {
          if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i]))) {
            same = false;
          }
        }
        if (same) {
          std::string_view value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          return std::string(value);
        }
      }
      pos = end;
    }
    return {};
  }
};

// A blocking loopback client with a receive time-out, so a test never hangs
// on a server that does not answer.
class TestClient {
 public:
  // Connects to 127.0.0.1:`port`, from `from` when given (any 127/8 address
  // works as a source on Linux loopback).
  explicit TestClient(std::uint16_t port, const char* from = nullptr,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    set_timeout(timeout);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("bind");
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  ~TestClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  TestClient(TestClient&& o) noexcept : fd_(o.fd_), connected_(o.connected_), pending_(std::move(o.pending_)) {
    o.fd_ = -1;
  }
  TestClient& operator=(TestClient&&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  void set_timeout(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one response whose body is framed by Content-Length (a response
  // to HEAD when `head_only`). Empty on end of stream, reset or time-out.
  std::optional<RawResponse> read_response(bool head_only = false) {
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RawResponse r;
    r.head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    if (r.head.size() < 12) return std::nullopt;
    r.status = std::stoi(r.head.substr(9, 3));
    const std::string length = r.field("Content-Length");
    const std::size_t body = head_only || length.empty() ? 0 : std::stoull(length);
    while (pending_.size() < body) {
      if (!fill()) return std::nullopt;
    }
    r.body = pending_.substr(0, body);
    pending_.erase(0, body);
    return r;
  }

  // Reads up to `max` bytes that arrive next (pending ones first).
  std::string read_some(std::size_t max) {
    if (pending_.empty()) fill();
    std::string out = pending_.substr(0, max);
    pending_.erase(0, out.size());
    return out;
  }

  // Reads until the server ends the connection; true when it did (end of
  // stream or reset) before the time-out. Whatever arrived is appended to
  // `received`.
  bool reads_to_end(std::string* received = nullptr) {
    if (received != nullptr) *received += pending_;
    pending_.clear();
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
      if (received != nullptr) received->append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  bool fill() {
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

inline std::string get_request(std::string_view target, std::string_view extra = {}) {
  std::string r = "GET ";
  r += target;
  r += " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  r += extra;
  r += "\r\n";
  return r;
}

}  // namespace lumenkiln::preview::testing
