/*
 * Checks what resolve_target makes of a request's segments below a folder handle: an opened file,
 * a listing, a redirect or an error status. SetUp builds one tree of files, folders, links and a
 * pipe, plus a second folder outside it that some links point to. Most tests send segments through
 * resolve() and either reduce the variant to an Outcome or look into the opened file. The others
 * call open_file directly or compare the process's descriptor count before and after many
 * requests.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "preview-core/content/resolve_target.hpp"
#include "preview-core/content/tests/folder_support.hpp"
#include "test-support/run_unprivileged.hpp"

namespace lumenkiln::preview {
namespace {

using test_support::TempDir;

// What a test expects of a ResolvedTarget.
enum class Outcome { Listing, Redirect, File, NotFound, Forbidden };

// Every Status other than forbidden counts as NotFound, so a test that needs the exact code must
// read it from the variant itself.
Outcome outcome_of(const ResolvedTarget& t) {
  if (std::holds_alternative<Listing>(t)) return Outcome::Listing;
  if (std::holds_alternative<Redirect>(t)) return Outcome::Redirect;
  if (std::holds_alternative<OpenedFile>(t)) return Outcome::File;
  return std::get<Status>(t).code == http::status::forbidden ? Outcome::Forbidden : Outcome::NotFound;
}

class ResolveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.file("a.txt", "hello");
    folder_.folder("sub");
    folder_.file("sub/b.txt", "bee");
    folder_.folder("site");
    folder_.file("site/index.html", "<p>home</p>");
    // Here index.html is itself a folder, and in idxlink it is a link.
    folder_.folder("idxdir/index.html");
    folder_.folder("idxlink");
    // The target is a readable file inside the folder, so a refusal can only come from index.html
    // being a link.
    folder_.link("../a.txt", "idxlink/index.html");
    folder_.link("a.txt", "file_link");
    folder_.link("sub", "folder_link");
    outside_.file("secret.txt", "outside");
    folder_.link(outside_.path() / "secret.txt", "outside_link");
    folder_.link(outside_.path(), "outside_folder_link");
    // Opening a pipe for reading waits for a writer unless O_NONBLOCK is given, and no writer ever
    // comes here.
    folder_.fifo("pipe");
    // The descriptor stands for the live directory, not a snapshot, so entries that a test adds
    // later are found through it as well.
    handle_ = testing::handle(folder_);
  }

  ResolvedTarget resolve(const Segments& segments, bool trailing_slash) {
    return resolve_target(*handle_, segments, trailing_slash);
  }

  // Others need read access because the permission test resolves paths without root's privileges.
  TempDir folder_{TempDir::Access::others_may_read};
  TempDir outside_{TempDir::Access::others_may_read};
  FolderHandle handle_;
};

TEST_F(ResolveTargetTest, FollowsTheSegmentsAndNeverALink) {
  struct Case {
    Segments segments;
    bool trailing_slash;
    Outcome expected;
  };
  // A folder asked for without the slash is redirected before its index.html matters: idxdir gives
  // Redirect without the slash and NotFound with it. An index.html that cannot be served does not
  // fall back to the listing.
  const Case cases[] = {
      {{}, true, Outcome::Listing},
      {{}, false, Outcome::Redirect},  // an encoded slash alone
      {{"a.txt"}, false, Outcome::File},
      {{"a.txt"}, true, Outcome::File},  // a file's address may end with a slash
      {{"sub"}, false, Outcome::Redirect},
      {{"sub"}, true, Outcome::Listing},
      {{"sub", "b.txt"}, false, Outcome::File},
      {{"site"}, true, Outcome::File},
      {{"idxdir"}, true, Outcome::NotFound},   // index.html that is a folder
      {{"idxdir"}, false, Outcome::Redirect},  // the slash comes first
      {{"idxlink"}, true, Outcome::NotFound},  // index.html that is a link
      {{"missing"}, false, Outcome::NotFound},
      {{"missing", "x"}, false, Outcome::NotFound},
      {{"a.txt", "x"}, false, Outcome::NotFound},  // a file in the middle
      {{"file_link"}, false, Outcome::NotFound},
      {{"folder_link"}, true, Outcome::NotFound},
      {{"folder_link", "b.txt"}, false, Outcome::NotFound},  // a link in the middle
      {{"outside_link"}, false, Outcome::NotFound},
      {{"outside_folder_link", "secret.txt"}, false, Outcome::NotFound},
      {{"pipe"}, false, Outcome::NotFound},  // neither file nor folder; the open must not hang
  };
  for (const auto& c : cases) {
    std::string trace;
    // Names the failing case, for example /sub/b.txt; it stays empty for the root.
    for (const auto& s : c.segments) trace += "/" + s;
    SCOPED_TRACE(trace + (c.trailing_slash ? " with slash" : ""));
    EXPECT_EQ(outcome_of(resolve(c.segments, c.trailing_slash)), c.expected);
  }
}

TEST_F(ResolveTargetTest, OpensTheNamedFileWithItsSizeAndType) {
  const std::pair<Segments, std::string> cases[] = {
      {{"a.txt"}, "hello"},
      {{"sub", "b.txt"}, "bee"},
      {{"site"}, "<p>home</p>"},
  };
  for (const auto& [segments, content] : cases) {
    // The slash is needed for site, which would otherwise give a redirect; the plain files accept
    // it too.
    ResolvedTarget t = resolve(segments, true);
    ASSERT_TRUE(std::holds_alternative<OpenedFile>(t)) << content;
    const auto& f = std::get<OpenedFile>(t);
    EXPECT_EQ(f.size, content.size());
    // read_all uses pread from offset 0, so the whole file is compared wherever the descriptor's
    // own position stands.
    EXPECT_EQ(testing::read_all(f.file.get()), content);
  }
  EXPECT_EQ(std::get<OpenedFile>(resolve({"a.txt"}, false)).content_type, "text/plain");
  // The type follows the index.html that was opened, since the segment site has no extension to go
  // by.
  EXPECT_EQ(std::get<OpenedFile>(resolve({"site"}, true)).content_type, "text/html");
}

// A folder is refused here with not_found, while resolve_target answers the same name with a
// redirect or a listing.
TEST_F(ResolveTargetTest, OpenFileRefusesEverythingButARegularFile) {
  const int dir = handle_->get();
  EXPECT_TRUE(std::holds_alternative<OpenedFile>(open_file(dir, "a.txt")));
  for (const char* name : {"sub", "file_link", "outside_link", "pipe", "missing"}) {
    const ResolvedTarget t = open_file(dir, name);
    ASSERT_TRUE(std::holds_alternative<Status>(t)) << name;
    EXPECT_EQ(std::get<Status>(t).code, http::status::not_found) << name;
  }
}

// The descriptor that opendir holds is counted too. It adds one to each count, so two counts can
// be compared but neither is exact.
std::size_t open_descriptors() {
  std::size_t n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

TEST_F(ResolveTargetTest, ClosesEveryDescriptorButTheReturnedFile) {
  const std::size_t before = open_descriptors();
  // The results are dropped at once, so returned files must close as well. One descriptor left
  // open by any of these calls would raise the count by 20.
  for (int i = 0; i < 20; ++i) {
    resolve({}, true);
    resolve({"sub"}, true);
    resolve({"sub", "b.txt"}, false);
    resolve({"folder_link", "b.txt"}, false);
    resolve({"idxdir"}, true);
    resolve({"site"}, true);
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ResolveTargetTest, DeniedPermissionIsForbidden) {
  folder_.file("locked.txt", "no");
  folder_.folder("locked_dir");
  folder_.file("locked_dir/x.txt", "x");
  folder_.lock("locked.txt");
  folder_.lock("locked_dir");
  // Root is not bound by file modes, so the locks show only without its privileges. The cases come
  // back as bits of one number: 5 means that the first and the third went wrong.
  const int result = test_support::run_unprivileged([&] {
    // Bit i is set when case i went wrong.
    int failures = 0;
    if (outcome_of(resolve({"locked.txt"}, false)) != Outcome::Forbidden) failures |= 1;
    if (outcome_of(resolve({"locked_dir"}, true)) != Outcome::Forbidden) failures |= 2;
    // x.txt itself is not locked; the refusal comes from the folder on the way to it.
    if (outcome_of(resolve({"locked_dir", "x.txt"}, false)) != Outcome::Forbidden) failures |= 4;
    // The control case: an unlocked file must still open, or the refusals above would prove
    // nothing about the locks.
    if (outcome_of(resolve({"a.txt"}, false)) != Outcome::File) failures |= 8;
    return failures;
  });
  if (result < 0) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace lumenkiln::preview
