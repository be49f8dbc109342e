/*
 * Checks that the recorded executable path names the file that is really running, and that a
 * builder passes on the path it was given or else the recorded one. The backend is a lambda that
 * notes the parts it receives and then fails, so no app is ever created.
 */
#include "shell/startup_executable.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "shell/builder.hpp"

namespace lumenkiln::shell {
namespace {

namespace fs = std::filesystem;

TEST(StartupExecutableTest, IsThePathOfTheRunningFileWithLinksResolved) {
  const fs::path recorded = startup_executable();
  ASSERT_FALSE(recorded.empty());
  EXPECT_TRUE(recorded.is_absolute());
  EXPECT_EQ(recorded, fs::read_symlink("/proc/self/exe"));
  struct stat running {};
  struct stat at_path {};
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  ASSERT_EQ(::stat(recorded.c_str(), &at_path), 0);
  // An inode number is unique only within one file system, so the device has to match as well.
  EXPECT_EQ(at_path.st_ino, running.st_ino);
  EXPECT_EQ(at_path.st_dev, running.st_dev);
}

// The backend restarts the path that the program handed in (the record its
// updater's install target also holds); a builder given none records it at
// the build.
TEST(StartupExecutableTest, TheBuilderHandsTheRecordedPathToTheBackend) {
  const struct {
    const char* why;
    std::optional<fs::path> given;
    fs::path expected;
  } cases[] = {
      {"handed in", fs::path("/opt/lumenkiln/bin/lumenkiln"), fs::path("/opt/lumenkiln/bin/lumenkiln")},
      {"none handed in", std::nullopt, startup_executable()},
  };
  for (const auto& c : cases) {
    fs::path seen;
    Builder builder([&seen](BuilderParts parts, AppContext) -> runtime::Expected<std::unique_ptr<App>, std::string> {
      seen = parts.executable;
      return runtime::Unexpected(std::string("no backend"));
    });
    if (c.given) builder.executable(*c.given);
    // build is called on an rvalue, so each case makes its own builder. The failure is the
    // lambda's own and expected.
    EXPECT_FALSE(std::move(builder).build(AppContext{}));
    EXPECT_EQ(seen, c.expected) << c.why;
  }
}

}  // namespace
}  // namespace lumenkiln::shell
