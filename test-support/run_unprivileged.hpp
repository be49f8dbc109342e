#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace lumenkiln::test_support {

// Runs `fn` where file permissions apply: directly for an ordinary user,
// and in a child process that has given up root otherwise (root reads and
// writes everything). The child takes the unprivileged "nobody" identity,
// with no supplementary groups. Returns fn's result (0 to 254), or -1 when
// privileges could not be dropped or the child did not exit.
inline int run_unprivileged(const std::function<int()>& fn) {
  if (::geteuid() != 0) return fn();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(255);
    }
    ::_exit(fn());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 255 ? -1 : code;
}

}  // namespace lumenkiln::test_support
