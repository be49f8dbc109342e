// The page under a dark desktop theme, kept as screenshots in the build
// tree. The GTK theme's dark variant (GTK_THEME=Adwaita:dark, set before GTK
// starts) is what the engine reports to the page as prefers-color-scheme
// dark.
#include <gtest/gtest.h>

#include "page_session.hpp"
#include "program_fixture.hpp"
#include "window_capture.hpp"

namespace lumenkiln::app::page_testing {
namespace {

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ProgramEnvironment({{"GTK_THEME", "Adwaita:dark"}}));

TEST(PageDarkThemeTest, SurfacesTurnDarkAndTheQrCodeStaysDarkOnWhite) {
  auto app = build_program();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    ASSERT_EQ(page.run("return matchMedia('(prefers-color-scheme: dark)').matches;"), true);
    page.add_preview(make_folder("site", {{"index.html", "<p>site</p>"}}), "仅本机");
    const std::string url = page.wait_for_rows(1).at(0).url;
    page.run("await until('the toast to go', () => textOf('.toast', document) === null, 6000); return true;");

    auto colours = page.run(
        "const style = (el) => getComputedStyle(el);"
        "const add = buttonNamed('添加预览');"
        "return {page: style(document.documentElement).backgroundColor, text: style(document.documentElement).color,"
        " toolbar: style(document.querySelector('.workspace-toolbar')).backgroundColor,"
        " primary: style(add).backgroundColor, primaryText: style(add).color};");
    EXPECT_EQ(colours.at("page"), "rgb(25, 25, 25)");
    EXPECT_EQ(colours.at("text"), "rgb(228, 228, 228)");
    EXPECT_EQ(colours.at("toolbar"), "rgb(32, 32, 32)");
    // The primary button turns light with dark text.
    EXPECT_EQ(colours.at("primary"), "rgb(231, 231, 231)");
    EXPECT_EQ(colours.at("primaryText"), "rgb(32, 32, 32)");
    page.save_screenshot("page-dark-1180x780.png");

    page.press("查看 site 的二维码");
    page.wait_for_dialog("访问地址");
    auto dialog = page.run(
        "const box = getComputedStyle(within('.qr-code'));"
        "return {dialog: getComputedStyle(reachable()).backgroundColor, box: box.backgroundColor,"
        " border: box.borderTopColor};");
    EXPECT_EQ(dialog.at("dialog"), "rgb(25, 25, 25)");
    EXPECT_EQ(dialog.at("box"), "rgb(255, 255, 255)");
    EXPECT_EQ(dialog.at("border"), "rgb(255, 255, 255)");
    // The code stays readable on the dark page.
    EXPECT_TRUE(screenshot_shows_qr_code(artifact_path("page-dark-address-dialog.png"), url));
  });
}

}  // namespace
}  // namespace lumenkiln::app::page_testing
