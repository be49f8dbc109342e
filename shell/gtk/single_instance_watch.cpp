// The primary instance's side of the single-instance socket.
#include <sys/socket.h>
#include <unistd.h>

#include <glib-unix.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "shell/gtk/app_core.hpp"

namespace lumenkiln::shell::gtk {
namespace {

// A second start's message is small; anything longer is not one.
constexpr size_t max_message = 1 << 20;

// State of one accepted connection, freed by connection_cb when it ends. The weak pointer keeps an
// open connection from prolonging the application's life.
struct Connection {
  int fd;
  std::weak_ptr<AppCore> app;
  std::string message;
};

gboolean connection_cb(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      c->message.append(buf, static_cast<size_t>(n));
      if (c->message.size() > max_message) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    // End of the message: handle it, then answer, so that the sender knows
    // that a live primary took it.
    if (n == 0) {
      if (auto app = c->app.lock()) {
        app->on_second_start_message(c->message);
        const char ack = activation_ack;
        while (send(fd, &ack, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
      }
    }
    break;
  }
  if (auto app = c->app.lock()) app->forget_second_start(fd);
  close(fd);
  delete c;
  return G_SOURCE_REMOVE;
}

}  // namespace

void AppCore::watch_second_starts(InstanceLock lock, SingleInstanceCallback callback) {
  second_start_callback_ = std::move(callback);
  // The lock moves into the member before the source is added, so the watched descriptor stays
  // open after this call returns.
  instance_lock_.emplace(std::move(lock));
  // The source holds a plain pointer to this object and must not outlive it.
  accept_source_ = g_unix_fd_add(instance_lock_->listen_fd(), G_IO_IN, accept_cb, this);
}

gboolean AppCore::accept_cb(gint fd, GIOCondition, gpointer self) {
  auto& app = *static_cast<AppCore*>(self);
  for (;;) {
    int conn = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR) continue;
      return G_SOURCE_CONTINUE;  // EAGAIN, or a failure that the next start retries
    }
    auto* c = new Connection{conn, std::static_pointer_cast<AppCore>(app.shared_from_this()), {}};
    app.second_start_connections_.insert(conn);
    g_unix_fd_add(conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), connection_cb, c);
  }
}

void AppCore::forget_second_start(int fd) { second_start_connections_.erase(fd); }

void AppCore::stop_watching_second_starts() {
  if (accept_source_ != 0) g_source_remove(accept_source_);
  accept_source_ = 0;
  // Closing the socket and letting the lock go sends every later start, and
  // every start still queued on the socket, to claim the lock again instead
  // of waiting on a loop that has ended.
  instance_lock_.reset();
  // A start whose message was accepted but not read gets no answer; ending
  // its connection tells it so at once.
  for (int fd : second_start_connections_) shutdown(fd, SHUT_RDWR);
  second_start_connections_.clear();
}

void AppCore::on_second_start_message(const std::string& message) {
  auto activation = decode_activation(message);
  if (!activation || !second_start_callback_) return;
  // Called from a GLib callback, and an exception must not unwind through its C frames.
  try {
    second_start_callback_(*this, std::move(activation->args), std::move(activation->cwd));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenkiln: the second-start callback failed: %s\n", e.what());
  }
}

}  // namespace lumenkiln::shell::gtk
