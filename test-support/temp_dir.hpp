#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumenkiln::test_support {

// A fresh folder of this test's own under the system's temporary directory,
// removed with everything in it when the value goes. Its path is canonical,
// so that it compares equal to what the code under test resolves.
class TempDir {
 public:
  // Who may look into the folder. A test that reads it from a child that has
  // given up root needs it open to others; everything else keeps it private.
  enum class Access { owner_only, others_may_read };

  explicit TempDir(Access access = Access::owner_only) {
    std::string pattern =
        (std::filesystem::canonical(std::filesystem::temp_directory_path()) / "lumenkiln-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
    if (access == Access::others_may_read) std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  ~TempDir() {
    // What a test locked must be opened again before it can be removed.
    for (const auto& p : locked_) ::chmod(p.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Each maker below takes a path relative to the folder, creates what it
  // names and returns its full path. The parent must exist, except for
  // folder(), which creates the missing ones.

  // A regular file holding `content`.
  std::filesystem::path file(const std::filesystem::path& rel, std::string_view content = {}) const {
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
    if (done != content.size()) throw std::runtime_error("cannot write " + p.string());
    return p;
  }
  std::filesystem::path folder(const std::filesystem::path& rel) const {
    const auto p = path_ / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  // A symbolic link to `target`, which need not exist.
  std::filesystem::path link(const std::filesystem::path& target, const std::filesystem::path& rel) const {
    const auto p = path_ / rel;
    std::filesystem::create_symlink(target, p);
    return p;
  }
  std::filesystem::path fifo(const std::filesystem::path& rel) const {
    const auto p = path_ / rel;
    if (::mkfifo(p.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed for " + p.string());
    return p;
  }
  // Takes every permission away from `rel` until the folder is removed.
  void lock(const std::filesystem::path& rel) {
    const auto p = path_ / rel;
    if (::chmod(p.c_str(), 0) != 0) throw std::runtime_error("cannot lock " + p.string());
    locked_.push_back(p);
  }

 private:
  std::filesystem::path path_;
  std::vector<std::filesystem::path> locked_;
};

}  // namespace lumenkiln::test_support
