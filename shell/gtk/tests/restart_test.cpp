/*
 * Checks, against the real kernel, the two clean-up steps around a restart: marking open
 * descriptors so that exec closes them, and collecting children that the process already has. Each
 * test creates its own descriptors or forked processes, calls the function under test, and then
 * asks fcntl or waitpid what became of them.
 */
#include "shell/gtk/restart.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace lumenkiln::shell::gtk {
namespace {

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Both ways mark what the libraries left open without the flag, and leave
// standard input, output and error as they are.
TEST(RestartDescriptorsTest, EveryDescriptorFromThreeOnIsMarkedCloseOnExec) {
  for (void (*mark)() : {&mark_descriptors_close_on_exec, &mark_descriptors_close_on_exec_one_by_one}) {
    int file = ::open("/dev/null", O_RDONLY);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_GE(file, 3);
    // Read before marking, because the flags on these three depend on how the test program was
    // started.
    const int standard[3] = {::fcntl(0, F_GETFD), ::fcntl(1, F_GETFD), ::fcntl(2, F_GETFD)};
    ASSERT_FALSE(close_on_exec(file));
    mark();
    EXPECT_TRUE(close_on_exec(file));
    EXPECT_TRUE(close_on_exec(pipe_ends[0]));
    EXPECT_TRUE(close_on_exec(pipe_ends[1]));
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(::fcntl(fd, F_GETFD), standard[fd]) << fd;
    ::close(file);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
  }
}

// waitpid fails with ECHILD once the pid is no longer a child of this process. For a child still
// running, WNOHANG makes it return 0, so the answer is false.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(RestartChildrenTest, EndedChildrenAreReapedAtOnceAndRunningOnesWhenTheyEnd) {
  pid_t ended = ::fork();
  if (ended == 0) _exit(0);
  pid_t later = ::fork();
  if (later == 0) {
    ::usleep(300 * 1000);
    _exit(0);
  }
  ASSERT_GT(ended, 0);
  ASSERT_GT(later, 0);
  // Waits, without reaping it, until the first has ended.
  siginfo_t info{};
  // WNOWAIT leaves the ended child for reap_inherited_children to find. While it still runs,
  // waitid returns 0 and si_pid stays 0.
  while (::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reap_inherited_children();
  EXPECT_TRUE(reaped(ended));
  EXPECT_FALSE(reaped(later));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reaped(later) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped(later));
}

}  // namespace
}  // namespace lumenkiln::shell::gtk
