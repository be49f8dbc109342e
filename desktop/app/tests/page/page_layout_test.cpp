// The page's layouts as the engine lays them out, kept as screenshots in the
// build tree: the table in the window's own size, and the cards of a narrow
// window. The main window is never narrower than 760 px, so a narrow page is
// what display scaling makes of it: at 125 % a window 875 px wide shows a
// page 700 px wide.
#include <gtest/gtest.h>

#include <boost/json/array.hpp>

#include "page_session.hpp"
#include "program_fixture.hpp"
#include "support/driver.hpp"
#include "window_capture.hpp"

namespace lumenkiln::app::page_testing {
namespace {

namespace json = boost::json;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

// Two previews, the older one in a folder deep enough for its path to need
// more than two lines of the table's first column.
void add_two_previews(PageSession& page) {
  std::string deep = "nested";
  for (int i = 0; i < 8; ++i) deep += "/a-folder-with-a-rather-long-name-" + std::to_string(i);
  page.add_preview(make_folder(deep + "/reports"), "仅本机");
  page.add_preview(make_folder("site", {{"index.html", "<p>site</p>"}}), "仅本机");
  page.wait_for_rows(2);
  // A clean view: the start's toast goes by itself after 2,600 ms.
  page.run("await until('the toast to go', () => textOf('.toast', document) === null, 6000); return true;");
}

// The page width, how rows and the header are laid out, the widths of the
// four column headers, the deep path's shown and full heights, and the size
// of the first icon button.
json::value measure(PageSession& page) {
  return page.run(
      "await painted();"
      "const cells = [...document.querySelectorAll('.preview-list thead th')].map((th) => th.getBoundingClientRect().width);"
      "const path = document.querySelectorAll('.folder-path')[1];"
      "const icon = document.querySelector('.row-actions .icon-button').getBoundingClientRect();"
      "return {width: innerWidth, row: getComputedStyle(document.querySelector('.preview-list tbody tr')).display,"
      " header: document.querySelector('.preview-list thead').getBoundingClientRect().height,"
      " table: document.querySelector('.preview-list table').getBoundingClientRect().width, cells,"
      " pathShown: path.clientHeight, pathFull: path.scrollHeight, icon: [icon.width, icon.height]};");
}

double number(const json::value& v) { return v.is_double() ? v.as_double() : static_cast<double>(v.as_int64()); }

TEST(PageLayoutTest, TheWindowAtItsOwnSizeShowsTheTable) {
  auto app = build_program();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    add_two_previews(page);
    auto m = measure(page);
    EXPECT_EQ(m.at("width"), 1180);
    EXPECT_EQ(m.at("row"), "table-row");
    EXPECT_GT(number(m.at("header")), 30);
    // The wide columns: 30 %, 108 px, the rest, 205 px.
    const auto& cells = m.at("cells").as_array();
    ASSERT_EQ(cells.size(), 4U);
    EXPECT_NEAR(number(cells[0]), 0.3 * number(m.at("table")), 1);
    EXPECT_NEAR(number(cells[1]), 108, 1);
    EXPECT_NEAR(number(cells[3]), 205, 1);
    // A long path is cut after two lines of 18 px.
    EXPECT_LE(number(m.at("pathShown")), 36);
    EXPECT_GT(number(m.at("pathFull")), number(m.at("pathShown")));
    page.save_screenshot("page-1180x780.png");
  });
}

TEST(PageLayoutTest, ANarrowPageShowsCards) {
  auto app = build_program();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    add_two_previews(page);
    d.on_main([&] { shell::gtk::testing::set_page_zoom(page.window(), 1.25); });

    // 877 px at 125 %: a page 701 px wide keeps the table, with the middle
    // column widths.
    resize_program_window(877, 975);
    page.run("await until('a page 701 px wide', () => innerWidth === 701); return true;");
    auto m = measure(page);
    EXPECT_EQ(m.at("row"), "table-row");
    const auto& cells = m.at("cells").as_array();
    ASSERT_EQ(cells.size(), 4U);
    EXPECT_NEAR(number(cells[0]), 0.28 * number(m.at("table")), 1);
    EXPECT_NEAR(number(cells[1]), 94, 1);
    EXPECT_NEAR(number(cells[3]), 185, 1);

    // 875 px at 125 %: a page exactly 700 px wide shows cards.
    resize_program_window(875, 975);
    page.run("await until('a page 700 px wide', () => innerWidth === 700); return true;");
    m = measure(page);
    EXPECT_EQ(m.at("row"), "grid");
    // The header row is there for screen readers only.
    EXPECT_LE(number(m.at("header")), 1);
    // The path in full (within the rounding of the zoomed page), and icon
    // buttons large enough for a finger.
    EXPECT_NEAR(number(m.at("pathShown")), number(m.at("pathFull")), 1);
    EXPECT_GT(number(m.at("pathShown")), 36);
    EXPECT_EQ(m.at("icon"), json::array({44, 44}));
    page.save_screenshot("page-700-cards.png");
  });
}

}  // namespace
}  // namespace lumenkiln::app::page_testing
