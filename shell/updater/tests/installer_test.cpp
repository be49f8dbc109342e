/*
 * Tests the replacement of a program file in a scratch folder, and the lookup of the running
 * program's path. The fixture writes a small file with the ELF mark; the tests call
 * replace_executable and then compare bytes, mode and the folder's listing. The listing reveals
 * temporary files left behind, so any file added to the folder must also be added to the expected
 * lists.
 */
#include "shell/updater/installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "shell/updater/tests/minisign_test_key.hpp"

namespace lumenkiln::shell::updater {
namespace {

namespace fs = std::filesystem;
using testing::as_bytes;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test runs at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("lumenkiln-installer-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    target_ = dir_ / "lumenkiln";
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // "\x7f" escape.
    std::ofstream(target_, std::ios::binary) << "\x7f" "ELF old program";
    fs::permissions(target_, fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    return out;
  }

  fs::path dir_;
  fs::path target_;
};

TEST_F(InstallerTest, ReplacesTheExecutableByRenameWithMode0755) {
  // A reader of the old file keeps the old bytes: the file is replaced,
  // never rewritten in place.
  std::ifstream old_reader(target_, std::ios::binary);
  // Differs from 0755, so the check below fails if the old file's mode is merely carried over.
  fs::permissions(target_, fs::perms(0700));

  std::string next = "\x7f" "ELF new program, a little longer";
  ASSERT_TRUE(replace_executable(as_bytes(next), target_));

  EXPECT_EQ(read_file(target_), next);
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  // The mask drops the file-type bits and keeps the permission and set-id bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(entries(), std::vector<fs::path>{"lumenkiln"});  // no temporary file left
  std::string old_bytes{std::istreambuf_iterator<char>(old_reader), {}};
  EXPECT_EQ(old_bytes, "\x7f" "ELF old program");
}

TEST_F(InstallerTest, RefusesWhatIsNotAnElfFile) {
  // The empty and the three-byte text are shorter than the four-byte mark, so they test the length
  // as well as the content.
  const std::string not_elf[] = {"", "\x7f" "EL", "MZ\x90\x00 windows program", "#!/bin/sh\necho hi\n",
                                 "\x7f" "elf lower case"};
  for (const auto& file : not_elf) {
    auto result = replace_executable(as_bytes(file), target_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), UpdaterError::NotAnExecutable);
  }
  EXPECT_EQ(read_file(target_), "\x7f" "ELF old program");
  EXPECT_EQ(entries(), std::vector<fs::path>{"lumenkiln"});
}

TEST_F(InstallerTest, AFailureLeavesNothingBehind) {
  std::string next = "\x7f" "ELF new";
  auto missing = replace_executable(as_bytes(next), dir_ / "absent" / "lumenkiln");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), UpdaterError::InstallFailed);

  // The rename fails when the target is a non-empty folder.
  fs::create_directories(dir_ / "folder" / "inside");
  auto onto_folder = replace_executable(as_bytes(next), dir_ / "folder");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), UpdaterError::InstallFailed);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "inside"));
  auto left = entries();
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"folder", "lumenkiln"}));
}

TEST(RunningExecutableTest, IsThisTestProgram) {
  auto path = running_executable_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  // The name of the test binary itself; it must change along with the build target.
  EXPECT_EQ(path->filename(), "shell_updater_test");
}

}  // namespace
}  // namespace lumenkiln::shell::updater
