#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "preview-core/content/folder_handle.hpp"

namespace lumenkiln::preview::testing {

// A real folder in the system's temporary directory, removed with everything
// in it when the test ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumenkiln-content-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Readable by others, so that a test can look at it without privileges.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
  }
  ~TempFolder() {
    std::error_code ec;
    // What a test locked must be opened again before it can be removed.
    for (const auto& p : locked_) ::chmod(p.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void file(const std::string& rel, std::string_view content = {}) const {
    const auto p = path_ / rel;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p.string());
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  void folder(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }
  void link(const std::filesystem::path& target, const std::string& rel) const {
    std::filesystem::create_symlink(target, path_ / rel);
  }
  void fifo(const std::string& rel) const {
    if (::mkfifo((path_ / rel).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  }
  // Takes every permission away from `rel`.
  void lock(const std::string& rel) {
    const auto p = path_ / rel;
    ::chmod(p.c_str(), 0);
    locked_.push_back(p);
  }

  // A descriptor of the folder, as a preview's start opens it.
  FolderHandle handle() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path_.string());
    return std::make_shared<const FileDescriptor>(fd);
  }

 private:
  std::filesystem::path path_;
  std::vector<std::filesystem::path> locked_;
};

// Runs `fn` where file permissions apply: directly for an ordinary user,
// and in a child process that has given up root otherwise (root reads
// everything). Returns fn's result, or -1 when privileges could not be
// dropped.
inline int run_unprivileged(const std::function<int()>& fn) {
  if (::geteuid() != 0) return fn();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(fn());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 255 ? -1 : code;
}

// Reads everything from `fd` starting at `offset`.
inline std::string read_all(int fd, off_t offset = 0) {
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

}  // namespace lumenkiln::preview::testing
