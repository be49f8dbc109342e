/*
 * Checks the HTML folder page that render_listing builds from an open directory descriptor, mostly
 * by comparing it with a whole page put together here. The tests fill a temporary folder, open it
 * or a subfolder relative to the fixture's handle, and pass that descriptor on with the segments
 * of a request. The descriptor decides which entries appear and the segments decide the title, so
 * a test can vary one without the other. The result is a variant: a Listing that holds the HTML,
 * or a Status when the folder has too many entries.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "preview-core/content/listing.hpp"
#include "preview-core/content/tests/folder_support.hpp"

namespace lumenkiln::preview {
namespace {

using test_support::TempDir;

// The page around the list, written out as a browser receives it.
const std::string head =
    R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'"><title>)";
// Starts by closing the title element and ends by opening the heading, which is why page() puts
// the title both before and after it.
const std::string style =
    R"(</title><style>:root{color-scheme:light dark;font-family:system-ui,sans-serif;background:#fafafa;color:#222}body{max-width:760px;margin:48px auto;padding:0 24px}h1{font-size:22px;font-weight:600;overflow-wrap:anywhere}p{font-size:14px;color:#666}ul{list-style:none;padding:0;border-top:1px solid #ddd}li{border-bottom:1px solid #e5e5e5}a{display:block;padding:14px 8px;color:inherit;text-decoration:none;overflow-wrap:anywhere}a:hover,a:focus-visible{background:#ededed}a:focus-visible{outline:2px solid currentColor;outline-offset:-2px}@media(prefers-color-scheme:dark){:root{background:#171717;color:#eee}p{color:#aaa}ul,li{border-color:#383838}a:hover,a:focus-visible{background:#272727}}</style></head><body><main><h1>)";
const std::string subtitle = "</h1><p>文件夹预览 · 只读</p><ul>";
const std::string tail = "</ul></main></body></html>";

// Both arguments go in unchanged, so callers must pass them already escaped.
std::string page(const std::string& title, const std::string& items) {
  return head + title + style + title + subtitle + items + tail;
}

class ListingTest : public ::testing::Test {
 protected:
  ResolvedTarget list(const std::string& rel, const Segments& segments) {
    // openat fails on an empty path, so the folder itself has to be spelled as a dot.
    const std::string where = rel.empty() ? "." : rel;
    FileDescriptor dir(::openat(handle_->get(), where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // ASSERT_TRUE does not compile in a function that returns a value, so a failed open is
    // recorded here and the call below still runs.
    EXPECT_TRUE(dir.valid());
    return render_listing(dir.get(), segments);
  }
  // Gives an empty string when the result is no Listing, so the caller's comparison fails instead
  // of std::get throwing.
  std::string html(const std::string& rel, const Segments& segments) {
    ResolvedTarget t = list(rel, segments);
    EXPECT_TRUE(std::holds_alternative<Listing>(t));
    return std::holds_alternative<Listing>(t) ? std::get<Listing>(t).html : std::string();
  }

  TempDir folder_;
  // Must stay below folder_: members are initialized in order of declaration, and this one opens
  // that folder.
  FolderHandle handle_ = testing::handle(folder_);
};

// Without segments the title is a slash and there is no parent link; a subfolder has the parent
// link even when it is empty.
TEST_F(ListingTest, EmptyFoldersGiveTheBarePage) {
  EXPECT_EQ(html("", {}), page("/", ""));
  folder_.folder("empty");
  EXPECT_EQ(html("empty", {"empty"}), page("empty", R"(<li><a href="../">../</a></li>)"));
}

TEST_F(ListingTest, ListsVisibleEntriesFoldersFirstByTheirBytes) {
  TempDir outside;
  outside.file("x.txt");
  folder_.folder("d");
  const std::string d = "d/";
  for (const char* name : {"apple", "b.txt", "a.txt", "B.txt", "10.txt", "9.txt", "desktop.ini", "Thumbs.db",
                           "a&b", "My File.txt", "<i>'q'\".txt"}) {
    folder_.file(d + name);
  }
  for (const char* name : {"Zeta", "文档", ".git", "PROGRA~1"}) folder_.folder(d + name);
  // None of these may appear: a leading dot, CON before an extension, a trailing dot, a colon, a
  // byte that is not UTF-8, a control character.
  for (const char* name : {".env", "CON.txt", "trailing.", "a:b", "bad\xff.txt", "ctl\x01"}) folder_.file(d + name);
  // Links are left out wherever they point, inside the folder or outside it, to a file or to a
  // folder.
  folder_.link("../d/apple", d + "file_link");
  folder_.link("Zeta", d + "folder_link");
  folder_.link(outside.path() / "x.txt", d + "outside_file_link");
  folder_.link(outside.path(), d + "outside_folder_link");

  // The same name is written in two ways: percent-encoded in the address, dots included, and
  // HTML-escaped in the text. The ampersand of a&b is %26 in the first and an entity in the
  // second. A folder's closing slash stays unencoded.
  const std::string items =
      R"(<li><a href="../">../</a></li>)"
      R"(<li><a href="Zeta/">Zeta/</a></li>)"
      R"(<li><a href="%E6%96%87%E6%A1%A3/">文档/</a></li>)"
      R"(<li><a href="10%2Etxt">10.txt</a></li>)"
      R"(<li><a href="9%2Etxt">9.txt</a></li>)"
      R"(<li><a href="%3Ci%3E%27q%27%22%2Etxt">&lt;i&gt;&#39;q&#39;&quot;.txt</a></li>)"
      R"(<li><a href="B%2Etxt">B.txt</a></li>)"
      R"(<li><a href="My%20File%2Etxt">My File.txt</a></li>)"
      R"(<li><a href="Thumbs%2Edb">Thumbs.db</a></li>)"
      R"(<li><a href="a%26b">a&amp;b</a></li>)"
      R"(<li><a href="a%2Etxt">a.txt</a></li>)"
      R"(<li><a href="apple">apple</a></li>)"
      R"(<li><a href="b%2Etxt">b.txt</a></li>)"
      R"(<li><a href="desktop%2Eini">desktop.ini</a></li>)";
  EXPECT_EQ(html("d", {"d"}), page("d", items));
}

// The handler serves regular files only, so nothing else is listed as one.
TEST_F(ListingTest, ListsOnlyFoldersAndRegularFiles) {
  folder_.folder("sub");
  folder_.file("plain.txt");
  folder_.fifo("pipe");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (folder_.path() / "sock").string();
  // The size must be strictly smaller, because the copy below also takes the terminating zero
  // byte.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // Binding creates the socket's entry in the folder, and closing the descriptor does not remove
  // it, so it is still there when the page is built.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  // A device can be made only with privileges; where it can, it is left out too.
  ::mknod((folder_.path() / "null").c_str(), S_IFCHR | 0644, ::makedev(1, 3));

  EXPECT_EQ(html("", {}),
            page("/", R"(<li><a href="sub/">sub/</a></li><li><a href="plain%2Etxt">plain.txt</a></li>)"));
}

// Only the last segment becomes the title: docs and My Dir give My Dir.
TEST_F(ListingTest, TheTitleIsTheRequestedSegmentEscaped) {
  folder_.folder("docs/My Dir");
  const std::string parent = R"(<li><a href="../">../</a></li>)";
  EXPECT_EQ(html("docs/My Dir", {"docs", "My Dir"}), page("My Dir", parent));
  // The segment as requested, even where the disk spells the name otherwise.
  EXPECT_EQ(html("docs/My Dir", {"docs", "a&<b>"}), page("a&amp;&lt;b&gt;", parent));
}

// Creates `n` empty files named by a prefix and a counter.
void create_files(const TempDir& folder, const std::string& prefix, int n) {
  FileDescriptor dir(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < n; ++i) {
    const std::string name = prefix + std::to_string(i);
    FileDescriptor f(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // A failure here leaves only this helper, not the test that called it; the test's own count
    // then comes out wrong.
    ASSERT_TRUE(f.valid());
  }
}

TEST_F(ListingTest, ReadsAtMostFiveThousandEntriesHiddenOnesIncluded) {
  create_files(folder_, "f", 5000);
  ResolvedTarget full = list("", {});
  ASSERT_TRUE(std::holds_alternative<Listing>(full));
  const std::string& text = std::get<Listing>(full).html;
  std::size_t items = 0;
  // The root page has no parent link, so the number of items equals the number of files.
  for (std::size_t p = text.find("<li>"); p != std::string::npos; p = text.find("<li>", p + 1)) ++items;
  EXPECT_EQ(items, 5000u);

  folder_.file(".hidden");  // left out of the page, yet it counts
  ResolvedTarget over = list("", {});
  ASSERT_TRUE(std::holds_alternative<Status>(over));
  EXPECT_EQ(std::get<Status>(over).code, http::status::payload_too_large);
}

// Reading a directory moves the position kept with its descriptor, so a second call that did not
// rewind would find nothing left. The descriptor must also still be open after the first call.
TEST_F(ListingTest, StartsFromTheTopWhateverTheDescriptorReadBefore) {
  folder_.file("one");
  folder_.file("two");
  FileDescriptor dir(::openat(handle_->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string first = std::get<Listing>(render_listing(dir.get(), {})).html;
  // Without this check, two equally empty pages would pass the comparison below.
  EXPECT_NE(first.find("two"), std::string::npos);
  EXPECT_EQ(std::get<Listing>(render_listing(dir.get(), {})).html, first);
}

}  // namespace
}  // namespace lumenkiln::preview
