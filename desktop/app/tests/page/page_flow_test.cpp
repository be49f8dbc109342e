// The page's main road in the real window, as a user walks it: add a
// preview by typing its folder, open its address, look at its QR code, copy
// it, stop it; and a folder that cannot be previewed.
#include <gtest/gtest.h>

#include <boost/json/value_to.hpp>

#include <regex>

#include "loopback_http.hpp"
#include "page_session.hpp"
#include "program_fixture.hpp"
#include "support/driver.hpp"
#include "window_capture.hpp"

namespace lumenkiln::app::page_testing {
namespace {

namespace json = boost::json;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

std::uint16_t port_of(const std::string& url) {
  std::smatch m;
  if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
    throw std::runtime_error("not a local preview address: " + url);
  }
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

TEST(PageFlowTest, APreviewIsAddedServedSharedCopiedAndStopped) {
  const std::string page_text = "<!doctype html><p>photos of the trip</p>";
  const fs::path older = make_folder("older", {{"index.html", "<p>older</p>"}});
  const fs::path photos = make_folder("photos", {{"index.html", page_text}});
  auto app = build_program();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    EXPECT_EQ(page.text_of(".empty-state h2"), "暂无预览");

    page.add_preview(older, "仅本机");
    page.wait_for_rows(1);
    page.add_preview(photos, "仅本机");
    const auto rows = page.wait_for_rows(2);
    // The newest preview comes first, under its folder's name.
    EXPECT_EQ(rows[0].name, "photos");
    EXPECT_EQ(rows[0].path, photos.string());
    EXPECT_EQ(rows[0].scope, "仅本机");
    EXPECT_EQ(rows[1].name, "older");
    EXPECT_EQ(page.wait_for_text(".toast"), "已启动 photos");
    const std::string url = rows[0].url;
    const std::uint16_t port = port_of(url);

    // The address serves the folder.
    auto served = loopback_get(url);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200U);
    EXPECT_EQ(served->body, page_text);

    // The address dialog: the QR code of the address, drawn as SVG, and
    // readable from what the window shows.
    page.press("查看 photos 的二维码");
    page.wait_for_dialog("访问地址");
    auto dialog = page.run(
        "const svg = reachable().querySelector('.qr-code svg');"
        "return {svg: svg !== null, size: svg?.getAttribute('width'), modules: svg?.querySelectorAll('path').length ?? 0,"
        " url: textOf('.share-url'), help: textOf('.share-help'), name: textOf('.share-name')};");
    EXPECT_EQ(dialog.at("svg"), true);
    EXPECT_EQ(dialog.at("size"), "208");
    EXPECT_GT(dialog.at("modules").as_int64(), 0);
    EXPECT_EQ(json::value_to<std::string>(dialog.at("url")), url);
    EXPECT_EQ(dialog.at("name"), "photos");
    EXPECT_EQ(dialog.at("help"), "仅本机可访问；手机访问请使用局域网预览。");
    EXPECT_TRUE(screenshot_shows_qr_code(artifact_path("flow-address-dialog.png"), url));

    // Copying puts exactly the address on the clipboard.
    page.press("复制地址");
    page.run("await until('the copy to be confirmed', () => buttonsNamed('已复制').length === 1); return true;");
    EXPECT_EQ(page.wait_for_text(".toast"), "地址已复制");
    EXPECT_EQ(d.on_main([] { return shell::gtk::testing::clipboard_text(); }), url);
    // The toast and its live region are inside the open modal, so they are
    // neither inert nor under the backdrop: the toast shows its own colour,
    // not dimmed.
    auto toast = page.run(
        "const d = document.querySelector('dialog[open]'); const t = document.querySelector('.toast');"
        "const r = t.getBoundingClientRect();"
        "return {toast: d.contains(t), live: d.contains(document.querySelector('.announcement')),"
        " said: textOf('.announcement'), x: Math.round(r.left + 3), y: Math.round(r.top + r.height / 2)};");
    EXPECT_EQ(toast.at("toast"), true);
    EXPECT_EQ(toast.at("live"), true);
    EXPECT_EQ(toast.at("said"), "地址已复制");
    const fs::path shot = artifact_path("flow-toast-over-dialog.png");
    save_window_screenshot(shot);
    EXPECT_EQ(pixel_colour(shot, static_cast<int>(toast.at("x").as_int64()), static_cast<int>(toast.at("y").as_int64())),
              "252525");
    page.press_in(".dialog-actions", "关闭");
    page.wait_for_dialog(std::nullopt);

    // Stopping: the row goes, the other stays, and the port is closed.
    EXPECT_EQ(page.text_of(".stop-button"), "停止");
    page.stop_preview("photos");
    EXPECT_EQ(page.wait_for_text(".toast"), "已停止 photos");
    const auto left = page.rows();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].name, "older");
    EXPECT_TRUE(port_refuses(port));
  });
}

TEST(PageFlowTest, AFolderThatCannotBePreviewedIsRefusedInsideTheAddDialog) {
  const fs::path missing = ProgramEnvironment::root() / "folders" / "missing";
  auto app = build_program();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    const struct {
      std::string path;
      std::string message;
    } cases[] = {
        {missing.string(), "目录不存在或无法读取，请重新选择。"},
        // Refused before any folder is looked at.
        {"folders/missing", "请输入本机目录的完整路径。"},
    };
    for (const auto& [path, message] : cases) {
      SCOPED_TRACE(path);
      page.press("添加预览");
      page.wait_for_dialog("添加预览");
      page.type_into("文件夹", path);
      page.choose("仅本机");
      page.press("启动预览");
      EXPECT_EQ(page.wait_for_text(".form-error-slot .inline-error[role=alert]"), message);
      // The dialog stays with what was typed; nothing started.
      EXPECT_EQ(page.dialog_title(), "添加预览");
      EXPECT_EQ(json::value_to<std::string>(page.run("return labelled('文件夹').value;")), path);
      EXPECT_TRUE(page.rows().empty());
      // The keyboard focus is back in the field, which was disabled while
      // the start ran.
      EXPECT_EQ(page.run("return document.activeElement === labelled('文件夹');"), true);
      // An edit clears the message.
      page.type_into("文件夹", path + "/");
      EXPECT_EQ(page.text_of(".inline-error"), std::nullopt);
      page.press("取消");
      page.wait_for_dialog(std::nullopt);
    }
    EXPECT_EQ(page.text_of(".empty-state h2"), "暂无预览");
  });
}

// The add dialog and the real pointer: a text selection dragged from the
// folder field out onto the backdrop keeps the dialog and the typed path; a
// click on the backdrop dismisses it.
TEST(PageFlowTest, OnlyAClickOnTheBackdropDismissesTheAddDialog) {
  auto app = build_program();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    page.press("添加预览");
    page.wait_for_dialog("添加预览");
    page.type_into("文件夹", "/home/user/site");
    auto at = page.run(
        "const f = labelled('文件夹').getBoundingClientRect();"
        "const b = document.querySelector('dialog[open]').getBoundingClientRect();"
        "return {fx: Math.round(f.left + 20), fy: Math.round(f.top + f.height / 2), ox: Math.round(b.left / 2),"
        " oy: Math.round(b.top / 2)};");
    const auto n = [&](const char* key) { return static_cast<int>(at.at(key).as_int64()); };
    drag_in_window(n("fx"), n("fy"), n("ox"), n("oy"));
    page.run("await painted(); return true;");
    EXPECT_EQ(page.dialog_title(), "添加预览");
    EXPECT_EQ(json::value_to<std::string>(page.run("return labelled('文件夹').value;")), "/home/user/site");

    click_in_window(n("ox"), n("oy"));
    page.wait_for_dialog(std::nullopt);
  });
}

}  // namespace
}  // namespace lumenkiln::app::page_testing
