/*
 * Pins the texts of the preview errors and the printed form of start times, using tables of input
 * and expected output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "preview-core/registry/preview_info.hpp"
#include "preview-core/registry/started_at.hpp"

namespace lumenkiln::preview {
namespace {

TEST(PreviewInfoTest, ErrorCodesAndMessages) {
  struct Case {
    PreviewError error;
    const char* code;
    const char* message;
  };
  // The texts are spelled out again here, so a change to one in the code alone fails.
  const Case cases[] = {
      {PreviewError::InvalidFolder, "INVALID_FOLDER", "目录不存在或无法读取，请重新选择。"},
      {PreviewError::PreviewNotFound, "PREVIEW_NOT_FOUND", "预览已经停止，请刷新列表。"},
      {PreviewError::StartFailed, "START_FAILED", "无法启动预览，请检查目录权限或重试。"},
      {PreviewError::ServerStopped, "SERVER_STOPPED", "预览服务已停止，请重启应用后重试。"},
      {PreviewError::ScopeConflict, "SCOPE_CONFLICT", "这个目录已在预览，请先停止后再更改访问范围。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preview_error_code(c.error), c.code);
    EXPECT_EQ(preview_error_message(c.error), c.message);
  }
}

TEST(StartedAtTest, FractionHasTheFewestDigitsThatShowIt) {
  using namespace std::chrono;
  const auto base = sys_days(2025y / March / 1) + 8h + 15min + 30s;
  struct Case {
    nanoseconds fraction;
    const char* expected;
  };
  // The rows move through the digit groups: 1 ms divides by 1000000 and gives .001, 1 us divides
  // only by 1000 and gives .000001, and 1 ns by neither, so nine digits show. 987654300 ns keeps
  // its trailing zeros for the same reason.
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
    // The cast is needed where the clock's own unit is coarser than the row's nanoseconds.
    EXPECT_EQ(format_started_at(system_clock::time_point(duration_cast<system_clock::duration>(
                  base.time_since_epoch() + c.fraction))),
              c.expected);
  }
  // Every field is zero-padded.
  EXPECT_EQ(format_started_at(sys_days(2001y / January / 2) + 3h + 4min + 5s), "2001-01-02T03:04:05+00:00");
  EXPECT_EQ(format_started_at(sys_days(2024y / December / 31) + 23h + 59min + 59s),
            "2024-12-31T23:59:59+00:00");
}

}  // namespace
}  // namespace lumenkiln::preview
