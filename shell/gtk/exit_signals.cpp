// SIGTERM, SIGINT and SIGHUP: how the system asks a program to end (a
// logout, Ctrl+C in its terminal, a service manager's stop). Each is an exit
// request of the loop, which takes the same road as closing the main window.
#include <glib-unix.h>

#include <csignal>

#include "shell/gtk/app_core.hpp"

namespace lumenkiln::shell::gtk {
namespace {

struct SignalWatch {
  AppCore* app;
  int signum;
};

void delete_watch(gpointer watch) { delete static_cast<SignalWatch*>(watch); }

}  // namespace

void AppCore::watch_exit_signals() {
  exit_signalled_ = false;
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(
        g_unix_signal_add_full(G_PRIORITY_HIGH, signum, exit_signal_cb, new SignalWatch{this, signum}, delete_watch));
  }
}

void AppCore::stop_watching_exit_signals() {
  // With its last source gone GLib gives the signal its default action
  // back: a signal while the exit waits for the previews ends the process.
  for (guint source : signal_sources_) g_source_remove(source);
  signal_sources_.clear();
}

gboolean AppCore::exit_signal_cb(gpointer data) {
  const auto& watch = *static_cast<SignalWatch*>(data);
  AppCore& app = *watch.app;
  if (app.exit_signalled_) {
    // Asked twice: the user does not want to wait for the orderly stop.
    std::signal(watch.signum, SIG_DFL);
    std::raise(watch.signum);
    return G_SOURCE_REMOVE;
  }
  app.exit_signalled_ = true;
  app.request_exit(0, false);
  return G_SOURCE_CONTINUE;
}

}  // namespace lumenkiln::shell::gtk
