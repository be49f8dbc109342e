// The update dialog in the real window against a local HTTPS server: the
// program's updater trusts a test authority, reaches the update host (port
// 443 in every URL) at the local server, checks releases against a test
// key, and would replace a stand-in file instead of the test program. No
// install is let through: a success would ask the program to restart.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/updater/trusted_update_url.hpp"
#include "page_session.hpp"
#include "program_fixture.hpp"
#include "updater/tests/https_test_server.hpp"
#include "updater/tests/minisign_test_key.hpp"
#include "updater/tests/server_pause.hpp"
#include "updater/tests/test_trust.hpp"
#include "window_capture.hpp"

namespace lumenkiln::app::page_testing {
namespace {

namespace json = boost::json;
namespace updater_testing = updater::testing;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

constexpr std::string_view kReleasePath = "/files/lumenkiln-0.2.0";
constexpr std::size_t kReleaseSize = 256 * 1024;

// The test authority of this program, for the compiled-in update host.
const updater_testing::TestTrust& update_trust() {
  static const updater_testing::TestTrust trust("Lumenkiln Page Test CA", {std::string(desktop::trusted_update_host)});
  return trust;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class UpdateDialogTest : public ::testing::Test {
 protected:
  UpdateDialogTest() {
    fs::create_directories(stand_in_.parent_path());
    std::ofstream(stand_in_, std::ios::binary) << kStandIn;
  }

  static constexpr std::string_view kStandIn = "\x7f" "ELF stand-in for the running program";

  // The program with its updater on the local server and the test key.
  std::unique_ptr<shell::App> build() {
    updater::ClientTestOverrides test;
    test.ca_file = update_trust().ca_file();
    test.connect_to = {server_.connect_to(desktop::trusted_update_host)};
    return build_program(test_updater(std::move(test), key_.public_key_base64(), updater::file_install_target(stand_in_)));
  }

  // A manifest of 0.2.0 whose release is at kReleasePath with `signature`.
  void serve_manifest(const std::string& signature) {
    json::object m;
    m["version"] = "v0.2.0";
    m["notes"] = "更快的目录列表\n修复若干问题";
    m["pub_date"] = "2024-05-01T10:20:30Z";
    m["url"] = "https://" + std::string(desktop::trusted_update_host) + std::string(kReleasePath);
    m["signature"] = signature;
    updater_testing::ScriptedResponse r;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = json::serialize(m);
    server_.respond("/updates/latest.json", std::move(r));
  }
  std::string good_signature() const {
    return key_.signature_base64(updater_testing::as_bytes(release_), "timestamp:1\tversion:0.2.0");
  }
  updater_testing::ScriptedResponse release_response() const {
    updater_testing::ScriptedResponse r;
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    r.body = release_;
    return r;
  }

  std::size_t requests_for(std::string_view target) const {
    std::size_t n = 0;
    for (const auto& request : server_.requests()) n += request.target == target ? 1 : 0;
    return n;
  }

  // Opens the dialog from the toolbar and waits for its check to answer
  // "发现可用更新".
  static void open_and_find_update(PageSession& page) {
    page.press("检查更新");
    page.wait_for_dialog("应用更新");
    page.run("await until('the update to be found', () => textOf('.update-status') === '发现可用更新'); return true;");
  }

  // What the update dialog shows.
  static json::object dialog_view(PageSession& page) {
    return page
        .run("const primary = within('.dialog-actions .primary');"
             "const closers = buttonsNamed('关闭');"
             "const versions = Object.fromEntries([...reachable().querySelectorAll('.update-versions div')]"
             "  .map((pair) => [textOf('dt', pair), textOf('dd', pair)]));"
             "return {status: textOf('.update-status'), versions,"
             " notes: reachable().querySelector('.update-notes')?.textContent ?? null,"
             " progress: textOf('.update-progress .field-help'), blocked: textOf('.update-blocked'),"
             " error: textOf('.update-operation .inline-error[role=alert]'),"
             " primary: nameOf(primary), primaryEnabled: !primary.disabled,"
             " closable: closers.length === 2 && closers.every((b) => !b.disabled)};")
        .as_object();
  }

  fs::path stand_in_ = ProgramEnvironment::root() / "stand-in" / "lumenkiln";
  updater_testing::HttpsTestServer server_{update_trust().server_certificate()};
  // Declared after the server, so that it lets a held response go on
  // before the server ends.
  updater::testing::ServerPause held_;
  updater_testing::MinisignTestKey key_;
  // An ELF file as the installer wants it, in many chunks.
  std::string release_ = [] {
    std::mt19937 gen(7);
    std::string bytes = "\x7f" "ELF";
    while (bytes.size() < kReleaseSize) bytes += static_cast<char>(gen() & 0xff);
    return bytes;
  }();
};

TEST_F(UpdateDialogTest, ANewerReleaseIsOfferedButBlockedWhileAPreviewRuns) {
  serve_manifest(good_signature());
  server_.respond(std::string(kReleasePath), release_response());
  auto app = build();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    page.add_preview(make_folder("site"), "仅本机");
    page.wait_for_rows(1);

    open_and_find_update(page);
    auto view = dialog_view(page);
    EXPECT_EQ(view.at("versions"), json::parse(R"({"当前版本":"0.1.2","可用版本":"0.2.0"})")) << view;
    EXPECT_EQ(view.at("notes"), "更快的目录列表\n修复若干问题");
    EXPECT_EQ(view.at("blocked"), "请先停止所有预览，再更新应用。");
    EXPECT_EQ(view.at("error"), nullptr);
    EXPECT_EQ(view.at("primary"), "更新并重启");
    EXPECT_EQ(view.at("primaryEnabled"), false);
    page.save_screenshot("update-available-blocked.png");
  });
  EXPECT_EQ(requests_for("/updates/latest.json"), 1U);
  EXPECT_EQ(requests_for(kReleasePath), 0U);
}

TEST_F(UpdateDialogTest, AnInstallShowsItsDownloadThenFailsWhenTheDownloadBreaksOff) {
  serve_manifest(good_signature());
  auto release = release_response();
  held_.apply(release, 96 * 1024);
  release.cut_after = 160 * 1024;
  server_.respond(std::string(kReleasePath), std::move(release));
  auto app = build();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    open_and_find_update(page);
    auto view = dialog_view(page);
    EXPECT_EQ(view.at("blocked"), nullptr);
    EXPECT_EQ(view.at("primaryEnabled"), true) << view;

    page.press("更新并重启");
    ASSERT_TRUE(held_.wait_reached());
    // While the body is held, the status polls bring the progress so far.
    page.run("await until('the progress', () => textOf('.update-progress .field-help') === '已下载 96.0 KB / 256.0 KB · 37%');"
             "return true;");
    view = dialog_view(page);
    EXPECT_EQ(view.at("status"), "正在下载更新");
    EXPECT_EQ(view.at("primary"), "下载中…");
    EXPECT_EQ(view.at("primaryEnabled"), false);
    EXPECT_EQ(view.at("closable"), false);
    auto bar = page.run("const bar = within('.update-progress progress');"
                        "return {name: bar.getAttribute('aria-label'), value: bar.value, max: bar.max};");
    EXPECT_EQ(bar, json::parse(R"({"name":"更新下载进度","value":98304,"max":262144})"));
    // Neither a click on the backdrop nor Escape dismisses the busy dialog.
    click_in_window(20, 760);
    press_keys({"Escape", "Escape"});
    page.run("await painted(); return true;");
    EXPECT_EQ(page.dialog_title(), "应用更新");
    page.save_screenshot("update-downloading.png");

    // The rest of the body never comes: the install fails with the
    // download message, and nothing was replaced.
    held_.release();
    page.run("await until('the failure', () => textOf('.update-status') === '暂时无法更新'); return true;");
    view = dialog_view(page);
    EXPECT_EQ(view.at("error"), "下载或签名验证失败，更新尚未安装，请重试。");
    EXPECT_EQ(view.at("progress"), nullptr);
    EXPECT_EQ(view.at("primary"), "重试");
    EXPECT_EQ(view.at("primaryEnabled"), true);
    EXPECT_EQ(view.at("closable"), true);
    EXPECT_EQ(d.app().get_state<desktop::DesktopState>().lifecycle.load(), desktop::AppLifecycle::State::Running);
    page.save_screenshot("update-failed.png");
  });
  EXPECT_EQ(read_file(stand_in_), kStandIn);
}

TEST_F(UpdateDialogTest, AReleaseSignedOverOtherBytesIsNotInstalled) {
  serve_manifest(key_.signature_base64(updater_testing::as_bytes("other bytes"), "timestamp:1\tversion:0.2.0"));
  server_.respond(std::string(kReleasePath), release_response());
  auto app = build();
  run_program(*app, [&](WindowDriver& d) {
    PageSession page(d);
    open_and_find_update(page);
    page.press("更新并重启");
    page.run("await until('the failure', () => textOf('.update-status') === '暂时无法更新'); return true;");
    EXPECT_EQ(dialog_view(page).at("error"), "下载或签名验证失败，更新尚未安装，请重试。");
    // The whole file came and was refused; the program goes on as before
    // and still starts previews.
    EXPECT_EQ(requests_for(kReleasePath), 1U);
    EXPECT_EQ(d.app().get_state<desktop::DesktopState>().lifecycle.load(), desktop::AppLifecycle::State::Running);
    page.press_in(".dialog-actions", "关闭");
    page.wait_for_dialog(std::nullopt);
    page.add_preview(make_folder("after-refusal"), "仅本机");
    EXPECT_EQ(page.wait_for_rows(1).at(0).name, "after-refusal");
  });
  EXPECT_EQ(read_file(stand_in_), kStandIn);
}

}  // namespace
}  // namespace lumenkiln::app::page_testing
