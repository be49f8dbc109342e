// A program for the restart tests: it replaces its own executable file with
// the file named by its first argument, as an update does, and then asks the
// shell to restart it. Exit code 3 means the restart did not happen.
//
// With "report" and a file name as further arguments it first leaves what a
// running program leaves behind: the window with the page engine's helper
// processes, a descriptor without close-on-exec, a child that has ended and
// one that ends only after the restart. Started again (the replacement is
// then gone), it reaps as the program does at start-up and writes the
// descriptors it found open and the children it still has to that file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "page_fixture.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/restart.hpp"

namespace {

namespace fs = std::filesystem;

// The descriptors open now, before this image opens any of its own, but
// for the listing's own.
std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

std::size_t child_count() {
  std::size_t n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    pid_t pid = 0;
    while (in >> pid) ++n;
  }
  return n;
}

int report_after_restart(const std::string& report) {
  const std::vector<int> fds = open_descriptors();
  lumenkiln::shell::gtk::reap_inherited_children();
  // Those still running end once their parent's old image is gone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (child_count() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ofstream out(report);
  out << "fds";
  for (int fd : fds) out << ' ' << fd;
  out << "\nchildren " << child_count() << "\n";
  return 0;
}

void leave_descriptors_and_children() {
  // As a library might: no close-on-exec.
  if (::open("/dev/null", O_RDONLY) < 0) std::exit(2);
  pid_t ended = ::fork();
  if (ended == 0) _exit(0);
  pid_t later = ::fork();
  if (later == 0) {
    ::usleep(500 * 1000);
    _exit(0);
  }
  if (ended < 0 || later < 0) std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumenkiln::shell;
  if (argc < 2) return 2;
  const bool report = argc >= 4 && std::string(argv[2]) == "report";
  if (report && !fs::exists(argv[1])) return report_after_restart(argv[3]);
  if (report) leave_descriptors_and_children();

  static testing::PageFixture files(std::map<std::string, std::string>{{"/index.html", "<p>probe</p>"}});
  AppContext context;
  context.page_files = files.shared();
  Builder builder = gtk::default_builder();
  builder.setup([replacement = std::string(argv[1]), self = std::string(argv[0]), report](AppHandle& handle) {
    fs::rename(replacement, self);
    if (!report) {
      handle.request_restart();
      return std::optional<std::string>();
    }
    WindowConfig config;
    config.label = "main";
    config.page = "index.html";
    auto window = handle.create_window(std::move(config));
    if (!window) return std::optional<std::string>(window.error());
    // Time for the page engine to start its helper processes.
    std::thread([app = handle.shared_from_this()] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      app->request_restart();
    }).detach();
    return std::optional<std::string>();
  });
  auto app = std::move(builder).build(std::move(context));
  if (!app) {
    std::cerr << app.error() << '\n';
    return 2;
  }
  app.value()->run(nullptr);
  return 3;
}
