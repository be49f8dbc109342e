#include "shell/gtk/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/gtk/engine_environment.hpp"
#include "shell/single_instance.hpp"

namespace lumenkiln::shell::gtk {
namespace {

std::optional<int> parse_number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void set_close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The parent of process `pid`, read from /proc/PID/stat ("PID (NAME) STATE
// PPID ..."; the name may hold spaces and parentheses, so the fields are
// counted from its last ")").
std::optional<pid_t> parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  return parent;
}

// This process's children, ended ones included: the "children" lists of
// its threads, or a scan of every process's parent where the kernel keeps
// no such lists.
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  std::error_code ec;
  bool listed = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    if (!in) continue;
    listed = true;
    pid_t pid = 0;
    while (in >> pid) children.push_back(pid);
  }
  if (listed) return children;
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    auto pid = parse_number(name);
    if (!pid) continue;
    if (parent_of(name) == self) children.push_back(*pid);
  }
  return children;
}

}  // namespace

void mark_descriptors_close_on_exec_one_by_one() {
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      auto fd = parse_number(entry->d_name);
      if (fd && *fd > 2 && *fd != own) set_close_on_exec(*fd);
    }
    ::closedir(dir);
    return;
  }
  struct rlimit limit {};
  int last = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    last = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  }
  for (int fd = 3; fd < last; ++fd) set_close_on_exec(fd);
}

void mark_descriptors_close_on_exec() {
  // Older kernels refuse the flag (EINVAL) or the call (ENOSYS).
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  mark_descriptors_close_on_exec_one_by_one();
}

[[noreturn]] void restart_process(const std::string& executable, int code) {
  Activation self = current_activation();
  std::vector<char*> argv;
  for (auto& a : self.args) argv.push_back(a.data());
  if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The instance lock and socket go too, so the new image takes over as the
  // running instance; so do whatever descriptors the libraries left without
  // the flag.
  mark_descriptors_close_on_exec();
  // The environment as the user gave it: the new image sets its own again.
  std::vector<std::string> environment = user_environment();
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(executable.c_str(), argv.data(), envp.data());
  std::fprintf(stderr, "lumenkiln: cannot restart %s: %s\n", executable.c_str(), std::strerror(errno));
  std::fflush(stderr);
  _exit(code);
}

void reap_inherited_children() {
  std::vector<pid_t> running;
  for (pid_t pid : child_processes()) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) running.push_back(pid);
  }
  if (running.empty()) return;
  // Each is waited for by its own id, so children that the new image starts
  // later are left to whoever starts them.
  try {
    std::thread([running = std::move(running)] {
      for (pid_t pid : running) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the running ones stay unreaped when they end.
  }
}

}  // namespace lumenkiln::shell::gtk
