#include "updater/installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "test-support/run_unprivileged.hpp"
#include "test-support/temp_dir.hpp"
#include "updater/tests/minisign_test_key.hpp"

namespace lumenkiln::updater {
namespace {

namespace fs = std::filesystem;
using testing::as_bytes;

constexpr const char* kOldProgram = "\x7f" "ELF old program";
constexpr const char* kNewProgram = "\x7f" "ELF new program, a little longer";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_ / "lumenkiln";
    std::ofstream(target_, std::ios::binary) << kOldProgram;
    fs::permissions(target_, fs::perms(0755));
  }

  // The target as start-up records it.
  InstallTarget recorded() const {
    auto target = file_install_target(target_);
    EXPECT_TRUE(target);
    return target ? *target : InstallTarget{};
  }

  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Open to others: the unwritable-folder test looks into it from a child
  // that has given up root.
  test_support::TempDir temp_{test_support::TempDir::Access::others_may_read};
  const fs::path dir_ = temp_.path();
  fs::path target_;
};

TEST_F(InstallerTest, ReplacesTheExecutableByRenameKeepingItsPermissionBits) {
  for (unsigned mode : {0755u, 0750u, 0700u, 0555u}) {
    fs::permissions(target_, fs::perms(mode));
    // A reader of the old file keeps the old bytes: the file is replaced,
    // never rewritten in place.
    std::ifstream old_reader(target_, std::ios::binary);
    const std::string old_bytes = read_file(target_);
    const std::string next = kNewProgram + std::to_string(mode);
    ASSERT_TRUE(replace_executable(as_bytes(next), recorded())) << std::oct << mode;

    EXPECT_EQ(read_file(target_), next);
    EXPECT_EQ(stat_of(target_).st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(entries(), std::vector<fs::path>{"lumenkiln"});  // no temporary file left
    std::string kept{std::istreambuf_iterator<char>(old_reader), {}};
    EXPECT_EQ(kept, old_bytes);
  }
}

TEST_F(InstallerTest, KeepsTheOwnerAndGroupWherePermitted) {
  // As root any owner can be given back; otherwise only a group of the user.
  uid_t owner = ::geteuid();
  gid_t group = ::getegid();
  if (owner == 0) {
    owner = 12345;
    group = 23456;
  } else {
    gid_t groups[64];
    int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i) {
      if (groups[i] != group) group = groups[i];
    }
  }
  ASSERT_EQ(::chown(target_.c_str(), owner, group), 0);
  fs::permissions(target_, fs::perms(0750));
  ASSERT_TRUE(replace_executable(as_bytes(kNewProgram), recorded()));
  struct stat st = stat_of(target_);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(InstallerTest, RemovesTheTemporaryFilesOfAnEarlierInstallFirst) {
  // Left by an install that never reached its rename, and look-alikes that
  // are not ours to remove.
  std::ofstream(dir_ / ".lumenkiln.update-Ab12Cd") << std::string(64 * 1024, 'x');
  std::ofstream(dir_ / ".lumenkiln.update-longer1") << "not six characters";
  std::ofstream(dir_ / ".other.update-Ab12Cd") << "another program's";
  fs::create_directory(dir_ / ".lumenkiln.update-Folder");
  fs::create_symlink(target_, dir_ / ".lumenkiln.update-Link12");
  ASSERT_TRUE(replace_executable(as_bytes(kNewProgram), recorded()));
  EXPECT_EQ(entries(), (std::vector<fs::path>{".lumenkiln.update-Folder", ".lumenkiln.update-Link12",
                                              ".lumenkiln.update-longer1", ".other.update-Ab12Cd", "lumenkiln"}));
  EXPECT_EQ(read_file(target_), kNewProgram);
}

TEST_F(InstallerTest, RefusesWhatIsNotAnElfFile) {
  const std::string not_elf[] = {"", "\x7f" "EL", "MZ\x90\x00 windows program", "#!/bin/sh\necho hi\n",
                                 "\x7f" "elf lower case"};
  for (const auto& file : not_elf) {
    auto result = replace_executable(as_bytes(file), recorded());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), UpdaterError::NotAnExecutable);
  }
  EXPECT_EQ(read_file(target_), kOldProgram);
  EXPECT_EQ(entries(), std::vector<fs::path>{"lumenkiln"});
}

// What a package upgrade or the user did to the executable's path since
// start-up.
TEST_F(InstallerTest, APathThatNoLongerNamesTheRecordedFileIsRefused) {
  struct Row {
    const char* name;
    void (*change)(const fs::path& target);
  } rows[] = {
      {"replaced by rename",
       [](const fs::path& t) {
         std::ofstream(t.string() + ".new", std::ios::binary) << "\x7f" "ELF upgraded by a package";
         fs::rename(t.string() + ".new", t);
       }},
      {"moved away", [](const fs::path& t) { fs::rename(t, t.string() + ".moved"); }},
      {"deleted", [](const fs::path& t) { fs::remove(t); }},
      {"a folder in its place",
       [](const fs::path& t) {
         fs::remove(t);
         fs::create_directory(t);
       }},
  };
  for (const auto& row : rows) {
    fs::remove_all(target_);
    fs::remove(target_.string() + ".moved");
    std::ofstream(target_, std::ios::binary) << kOldProgram;
    const InstallTarget target = recorded();
    EXPECT_TRUE(check_install_target(target)) << row.name;
    row.change(target_);
    auto checked = check_install_target(target);
    ASSERT_FALSE(checked) << row.name;
    EXPECT_EQ(checked.error(), UpdaterError::InstallTargetChanged) << row.name;
    auto replaced = replace_executable(as_bytes(kNewProgram), target);
    ASSERT_FALSE(replaced) << row.name;
    EXPECT_EQ(replaced.error(), UpdaterError::InstallTargetChanged) << row.name;
    // Nothing was written: no second executable, no temporary file.
    if (fs::is_regular_file(target_)) {
      EXPECT_NE(read_file(target_), kNewProgram) << row.name;
    }
    for (const auto& name : entries()) EXPECT_FALSE(name.string().starts_with(".lumenkiln.update-")) << row.name;
  }
}

// The check and the install as a user who may not write the folder: as root
// in a child that gives up root (root writes any folder), otherwise with
// the folder made read-only. The result is 0 when both refused.
TEST_F(InstallerTest, AFolderThatCannotBeWrittenIsRefusedBeforeAnythingIsWritten) {
  const InstallTarget target = recorded();
  const bool root = ::geteuid() == 0;
  if (!root) fs::permissions(dir_, fs::perms(0555));
  const int result = test_support::run_unprivileged([&] {
    auto checked = check_install_target(target);
    auto replaced = replace_executable(as_bytes(kNewProgram), target);
    const bool refused = !checked && checked.error() == UpdaterError::InstallFolderNotWritable && !replaced &&
                         replaced.error() == UpdaterError::InstallFolderNotWritable;
    return refused ? 0 : 1;
  });
  if (!root) fs::permissions(dir_, fs::perms(0755));
  EXPECT_EQ(result, 0) << "-1: root could not be given up";
  EXPECT_EQ(read_file(target_), kOldProgram);
  EXPECT_EQ(entries(), std::vector<fs::path>{"lumenkiln"});
}

TEST(RunningInstallTargetTest, IsThePathGivenWithTheRunningFilesIdentity) {
  struct stat running {};
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  auto target = running_install_target(self);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->path, self);
  EXPECT_EQ(target->device, running.st_dev);
  EXPECT_EQ(target->inode, running.st_ino);
  EXPECT_TRUE(check_install_target(*target));

  // Another file at the recorded path is not the running one.
  auto elsewhere = running_install_target(fs::temp_directory_path());
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(check_install_target(*elsewhere));
  EXPECT_FALSE(running_install_target(""));
}

}  // namespace
}  // namespace lumenkiln::updater
