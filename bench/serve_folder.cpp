// Serves one folder as a preview until SIGINT, SIGTERM or the end of
// standard input, for the benchmark and for trying the server by hand:
//
//   serve_folder FOLDER [local|lan]
//
// Prints the preview's id and port as one line of JSON on standard output. A folder that
// cannot be previewed prints the error's code and message on standard error
// and exits with 1.

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "preview-core/registry/preview_manager.hpp"
#include "preview-core/network/descriptor_limit.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/wait_on_future.hpp"

namespace {

using namespace lumenkiln;

// Blocks until SIGINT or SIGTERM arrives or standard input ends.
void wait_for_end(int signal_fd) {
  pollfd fds[2] = {{signal_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      char buf[4096];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: serve_folder FOLDER [local|lan]\n";
    return 2;
  }
  preview::Scope scope = preview::Scope::Local;
  if (argc == 3) {
    const std::string_view s = argv[2];
    if (s == "lan") {
      scope = preview::Scope::Lan;
    } else if (s != "local") {
      std::cerr << "usage: serve_folder FOLDER [local|lan]\n";
      return 2;
    }
  }

  // As the program does: every connection needs a descriptor.
  preview::raise_descriptor_limit();

  // The signals are taken through a descriptor; every thread started from
  // here on inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("signalfd");
    return 2;
  }

  // The runtime as the program sizes it, so the benchmark measures that.
  runtime::AsyncRuntime runtime;
  preview::PreviewManager manager(runtime);
  auto started = runtime::wait_on_future(runtime.executor(),
                                         manager.start(std::filesystem::absolute(argv[1]), scope));
  if (!started) {
    std::cerr << preview::preview_error_code(started.error()) << ' '
              << preview::preview_error_message(started.error()) << '\n';
    runtime::wait_on_future(runtime.executor(), manager.stop_all());
    return 1;
  }
  // What bench/run.sh reads of the started preview: its port.
  boost::json::object out;
  out.emplace("id", started.value().id);
  out.emplace("port", started.value().port);
  std::cout << boost::json::serialize(out) << std::endl;

  wait_for_end(signal_fd);
  runtime::wait_on_future(runtime.executor(), manager.stop_all());
  ::close(signal_fd);
  return 0;
}
