/*
 * Pins the texts that the preview core hands out: the JSON of a preview, the error codes and
 * messages, and the start time, together with the scope arguments it accepts. The functions are
 * called directly, without a runtime or a server. Tables pair an input with its exact result, so a
 * changed character in these texts fails a case.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <string>

#include "preview-core/lib/preview_info.hpp"
#include "preview-core/lib/started_at.hpp"

namespace lumenkiln::preview {
namespace {

namespace json = boost::json;

TEST(PreviewInfoTest, SerializesTheSevenKeysInOrder) {
  PreviewInfo info;
  info.id = "preview-3";
  info.name = "site";
  info.path = "/home/u/site";
  info.port = 54321;
  info.urls = {"http://192.168.1.20:54321/", "http://127.0.0.1:54321/"};
  info.scope = Scope::Lan;
  info.started_at = "2025-03-01T08:15:30.250+00:00";
  // Comparing the serialized text, not a parsed object, makes the key order part of the test.
  EXPECT_EQ(json::serialize(serialize_preview_info(info)),
            R"({"id":"preview-3","name":"site","path":"/home/u/site","port":54321,)"
            R"("urls":["http://192.168.1.20:54321/","http://127.0.0.1:54321/"],"scope":"lan",)"
            R"("startedAt":"2025-03-01T08:15:30.250+00:00"})");

  info.scope = Scope::Local;
  info.urls.clear();
  const auto local = serialize_preview_info(info);
  // `at` throws on a missing key, so an empty url list has to appear as an empty array and may not
  // be left out.
  EXPECT_EQ(local.at("scope"), "local");
  EXPECT_TRUE(local.at("urls").as_array().empty());
}

TEST(PreviewInfoTest, ErrorCodesAndMessages) {
  struct Case {
    PreviewError error;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {PreviewError::InvalidFolder, "INVALID_FOLDER", "目录不存在或无法读取，请重新选择。"},
      {PreviewError::PreviewNotFound, "PREVIEW_NOT_FOUND", "预览已经停止，请刷新列表。"},
      {PreviewError::StartFailed, "START_FAILED", "无法启动预览，请检查目录权限或重试。"},
      {PreviewError::ServerStopped, "SERVER_STOPPED", "预览服务已停止，请重启应用后重试。"},
      {PreviewError::ScopeConflict, "SCOPE_CONFLICT", "这个目录已在预览，请先停止后再更改访问范围。"},
  };
  for (const auto& c : cases) {
    // A string_view compared with a char pointer compares the text, not the address.
    EXPECT_EQ(preview_error_code(c.error), c.code);
    EXPECT_EQ(preview_error_message(c.error), c.message);
  }
}

TEST(ScopeArgumentTest, AcceptsTheTwoNamesInBothForms) {
  struct Case {
    const char* json;
    std::optional<Scope> expected;
  };
  // The object form needs exactly one known key with a null value, so both {"lan":1} and the
  // object with two keys are refused.
  const Case cases[] = {
      {R"("local")", Scope::Local},
      {R"("lan")", Scope::Lan},
      {R"({"local":null})", Scope::Local},
      {R"({"lan":null})", Scope::Lan},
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
    const json::value value = json::parse(c.json);
    std::string error;
    EXPECT_EQ(parse_scope_argument(&value, error), c.expected) << c.json;
    // A success must leave `error` as it was, which is empty here.
    if (c.expected) {
      EXPECT_EQ(error, "") << c.json;
    } else {
      // Only the two quoted names are looked for, which leaves the rest of the wording free.
      EXPECT_NE(error.find("`local`"), std::string::npos) << c.json << ": " << error;
      EXPECT_NE(error.find("`lan`"), std::string::npos) << c.json << ": " << error;
    }
  }
  std::string error;
  // A null pointer is a case of its own, apart from the JSON null in the table, and it must
  // produce a message too.
  EXPECT_EQ(parse_scope_argument(nullptr, error), std::nullopt);
  EXPECT_NE(error.find("`lan`"), std::string::npos);
}

TEST(StartedAtTest, FractionHasTheFewestDigitsThatShowIt) {
  using namespace std::chrono;
  // A whole second, so the printed fraction comes from the case alone.
  const auto base = sys_days(2025y / March / 1) + 8h + 15min + 30s;
  struct Case {
    nanoseconds fraction;
    const char* expected;
  };
  // 987654300 ns is not a whole number of microseconds, so all nine digits stay, the trailing
  // zeros included.
  const Case cases[] = {
      {0ns, "2025-03-01T08:15:30+00:00"},
      {250ms, "2025-03-01T08:15:30.250+00:00"},
      {1ms, "2025-03-01T08:15:30.001+00:00"},
      {1us, "2025-03-01T08:15:30.000001+00:00"},
      {987654us, "2025-03-01T08:15:30.987654+00:00"},
      {987654300ns, "2025-03-01T08:15:30.987654300+00:00"},
      {1ns, "2025-03-01T08:15:30.000000001+00:00"},
  };
  for (const auto& c : cases) {
    // The sum is in nanoseconds and has to be cast to the clock's own tick; the 1ns case needs a
    // clock that counts nanoseconds, as libstdc++'s does.
    EXPECT_EQ(format_started_at(system_clock::time_point(duration_cast<system_clock::duration>(
                  base.time_since_epoch() + c.fraction))),
              c.expected);
  }
  // Every field is zero-padded.
  EXPECT_EQ(format_started_at(sys_days(2001y / January / 2) + 3h + 4min + 5s), "2001-01-02T03:04:05+00:00");
  // The last second of a leap year would show a day or year that rolls over too early.
  EXPECT_EQ(format_started_at(sys_days(2024y / December / 31) + 23h + 59min + 59s),
            "2024-12-31T23:59:59+00:00");
}

}  // namespace
}  // namespace lumenkiln::preview
