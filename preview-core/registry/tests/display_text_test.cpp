/*
 * Checks how raw bytes are turned into valid UTF-8 and how a folder is named from its path.
 */
#include <gtest/gtest.h>

#include <string>

#include "preview-core/registry/display_text.hpp"

namespace lumenkiln::preview {
namespace {

// U+FFFD encoded in UTF-8.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(DisplayTextTest, IllFormedSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // The number of replacements matters in these rows. E6 96 is a valid beginning, so it counts
  // once, while E0 cannot be followed by 80, so E0, 80 and AF count one by one.
  const Case cases[] = {
      {"ascii", "site", "site"},
      {"well-formed multibyte", "文档-é-😀", "文档-é-😀"},
      {"stray continuation byte", "a\x80z", "a" + kFFFD + "z"},
      {"lone lead byte", "a\xC3", "a" + kFFFD},
      // A truncated sequence is one maximal subpart: one replacement.
      {"truncated three-byte sequence", "a\xE6\x96z", "a" + kFFFD + "z"},
      {"overlong two-byte form", "\xC0\xAF", kFFFD + kFFFD},
      {"overlong three-byte form", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
      {"encoded surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"invalid lead", "\xFF" "a", kFFFD + "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.expected) << c.name;
}

TEST(DisplayTextTest, FolderNameIsTheLastComponent) {
  EXPECT_EQ(folder_display_name("/home/u/site"), "site");
  EXPECT_EQ(folder_display_name("/home/u/我的网站"), "我的网站");
  EXPECT_EQ(folder_display_name("/home/u/bad\xFFname"), "bad" + kFFFD + "name");
  // The root path has no last component and gets the fallback name.
  EXPECT_EQ(folder_display_name("/"), "静态文件夹");
}

}  // namespace
}  // namespace lumenkiln::preview
