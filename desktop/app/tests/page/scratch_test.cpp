/*
 * Starts the program with a dark GTK theme, adds one preview, and prints page measurements and the
 * preview's address, with a screenshot before and after a resize. The output is for reading: the
 * only expectation is the exit code checked in run_program.
 */
#include <gtest/gtest.h>
#include <iostream>
#include <thread>
#include "page_session.hpp"
#include "program_fixture.hpp"
#include "window_capture.hpp"
#include <boost/json/serialize.hpp>

namespace lumenkiln::app::page_testing {
namespace {
// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// environment.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment({{"GTK_THEME", "Adwaita:dark"}}));

TEST(Scratch, Probe) {
  auto app = build_program();
  auto folder = make_folder("site", {{"index.html", "<p>hi</p>"}});
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    std::cout << boost::json::serialize(page.run("return {w: innerWidth, h: innerHeight, dark: matchMedia('(prefers-color-scheme: dark)').matches, bg: getComputedStyle(document.body).backgroundColor};")) << std::endl;
    page.add_preview(folder, "仅本机");
    std::cout << page.rows().at(0).url << std::endl;
    save_window_screenshot(artifact_path("scratch-1.png"));
    resize_program_window(700, 780);
    // Gives the page time to take on the new size before it is measured again.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::cout << boost::json::serialize(page.run("return {w: innerWidth, h: innerHeight};")) << std::endl;
    save_window_screenshot(artifact_path("scratch-2.png"));
  });
}
}
}
