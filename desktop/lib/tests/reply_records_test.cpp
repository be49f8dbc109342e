#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <optional>
#include <string>

#include "desktop/lib/command_error.hpp"
#include "desktop/lib/reply_records.hpp"

namespace lumenkiln::desktop {
namespace {

// Serialized JSON can't start with "error: ", so a failure can't be mistaken for a written record.
template <class Record>
std::string written(const Record& record) {
  auto json = write_reply(record);
  return json ? boost::json::serialize(json.value()) : "error: " + json.error();
}

preview::PreviewInfo sample_info(std::string id, preview::Scope scope) {
  preview::PreviewInfo info;
  info.id = std::move(id);
  info.name = "站点";
  info.path = "/srv/站点";
  info.port = 40123;
  info.urls = {"http://192.168.1.5:40123/", "http://127.0.0.1:40123/"};
  info.scope = scope;
  info.started_at = "2025-03-01T08:15:30.250+00:00";
  return info;
}

// Matches sample_info("preview-2", preview::Scope::Lan) only, so change both together. Non-ASCII
// text stays raw UTF-8 and slashes are not escaped.
constexpr const char* kSampleJson =
    R"({"id":"preview-2","name":"站点","path":"/srv/站点","port":40123,)"
    R"("urls":["http://192.168.1.5:40123/","http://127.0.0.1:40123/"],"scope":"lan",)"
    R"("startedAt":"2025-03-01T08:15:30.250+00:00"})";

TEST(ReplyRecordsTest, RecordsWriteTheirKeysInOrder) {
  EXPECT_EQ(written(OkResponse{}), R"({"ok":true})");
  EXPECT_EQ(written(PreviewSnapshot{{}, "0.1.2", true}),
            R"({"previews":[],"version":"0.1.2","folderPickerAvailable":true})");
  EXPECT_EQ(written(PreviewSnapshot{{sample_info("preview-2", preview::Scope::Lan)}, "0.1.2", true}),
            std::string(R"({"previews":[)") + kSampleJson + R"(],"version":"0.1.2","folderPickerAvailable":true})");
  EXPECT_EQ(written(StartPreviewResponse{sample_info("preview-2", preview::Scope::Lan)}),
            std::string(R"({"preview":)") + kSampleJson + "}");
}

TEST(ReplyRecordsTest, PreviewInfoWritesItsSevenKeysInOrder) {
  preview::PreviewInfo info;
  info.id = "preview-3";
  info.name = "site";
  info.path = "/home/u/site";
  info.port = 54321;
  info.urls = {"http://192.168.1.20:54321/", "http://127.0.0.1:54321/"};
  info.scope = preview::Scope::Lan;
  info.started_at = "2025-03-01T08:15:30.250+00:00";
  EXPECT_EQ(boost::json::serialize(serialize_preview_info(info)),
            R"({"id":"preview-3","name":"site","path":"/home/u/site","port":54321,)"
            R"("urls":["http://192.168.1.20:54321/","http://127.0.0.1:54321/"],"scope":"lan",)"
            R"("startedAt":"2025-03-01T08:15:30.250+00:00"})");

  info.scope = preview::Scope::Local;
  info.urls.clear();
  const auto local = serialize_preview_info(info);
  EXPECT_EQ(local.at("scope"), "local");
  EXPECT_TRUE(local.at("urls").as_array().empty());
}

// An absent path becomes null while an empty one stays "", so the two remain distinct; a trailing
// slash is kept too.
TEST(ReplyRecordsTest, PickedPathIsWrittenAsGivenOrNull) {
  EXPECT_EQ(written(PickFolderResponse{std::nullopt}), R"({"path":null})");
  EXPECT_EQ(written(PickFolderResponse{"/home/用户/My Site/"}), R"({"path":"/home/用户/My Site/"})");
  EXPECT_EQ(written(PickFolderResponse{""}), R"({"path":""})");
  // A byte that is no UTF-8, and the conversion of an unpaired surrogate.
  EXPECT_EQ(written(PickFolderResponse{std::string("/tmp/\xff")}), "error: path contains invalid UTF-8 characters");
  // ED A0 80 would encode U+D800, a surrogate that UTF-8 excludes.
  EXPECT_EQ(written(PickFolderResponse{std::string("/tmp/\xed\xa0\x80")}),
            "error: path contains invalid UTF-8 characters");
}

TEST(ReplyRecordsTest, CommandErrorWritesCodeThenMessage) {
  EXPECT_EQ(boost::json::serialize(serialize_command_error(command_error(CommandFailure::PickerBusy))),
            R"({"code":"PICKER_BUSY","message":"文件夹选择器已经打开。"})");
  EXPECT_EQ(boost::json::serialize(serialize_command_error(command_error(preview::PreviewError::ScopeConflict))),
            R"({"code":"SCOPE_CONFLICT","message":"这个目录已在预览，请先停止后再更改访问范围。"})");
}

TEST(ScopeArgumentTest, AcceptsTheTwoNamesInBothForms) {
  struct Case {
    const char* json;
    std::optional<preview::Scope> expected;
  };
  const Case cases[] = {
      {R"("local")", preview::Scope::Local},
      {R"("lan")", preview::Scope::Lan},
      {R"({"local":null})", preview::Scope::Local},
      {R"({"lan":null})", preview::Scope::Lan},
      {R"("LAN")", std::nullopt},  // compared exactly
      {R"(" lan")", std::nullopt},  // nothing trimmed
      {R"("")", std::nullopt},
      {R"("wan")", std::nullopt},
      {R"({"lan":1})", std::nullopt},
      {R"({"lan":null,"local":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(1)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(["lan"])", std::nullopt},
      {R"(true)", std::nullopt},
  };
  for (const auto& c : cases) {
    const boost::json::value value = boost::json::parse(c.json);
    std::string error;
    EXPECT_EQ(parse_scope_argument(&value, error), c.expected) << c.json;
    if (c.expected) {
      EXPECT_EQ(error, "") << c.json;
    } else {
      EXPECT_NE(error.find("`local`"), std::string::npos) << c.json << ": " << error;
      EXPECT_NE(error.find("`lan`"), std::string::npos) << c.json << ": " << error;
    }
  }
  std::string error;
  EXPECT_EQ(parse_scope_argument(nullptr, error), std::nullopt);
  EXPECT_NE(error.find("`lan`"), std::string::npos);
}

}  // namespace
}  // namespace lumenkiln::desktop
