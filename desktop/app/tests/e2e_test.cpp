// The real program in the real window: the same assembly as the executable
// (package, plugins, desktop state, command dispatch, callbacks), driven
// from a thread of the test while the main thread runs the event loop, on a
// virtual display of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "desktop/app/app_context.hpp"
#include "desktop/app/callbacks.hpp"
#include "desktop/app/run.hpp"
#include "desktop/lib/desktop_state.hpp"
#include "desktop/lib/updater/trusted_update_url.hpp"
#include "page-files/embedded_page_files.hpp"
#include "shell/startup_executable.hpp"
#include "support/driver.hpp"
#include "updater/tests/loopback.hpp"
#include "support/window_driver.hpp"
#include "support/test_desktop.hpp"
#include "updater/settings.hpp"
#include "test-support/temp_dir.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::app {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using shell::gtk::testing::run_with_driver;
using shell::gtk::testing::WindowDriver;

// The display, a runtime folder of the test's own (so the single-instance
// socket is the test's), and a "browser" for http URLs that writes the URL
// it was given to a file.
class ProgramEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop_ = std::make_unique<shell::gtk::testing::TestDesktop>();
    desktop_->handle_scheme("http", "browsed.txt");
    root_ = desktop_->root();
    fs::create_directories(root_ / "folder/sub");
    std::ofstream(root_ / "folder/index.html") << "<p>served</p>";
  }
  void TearDown() override { desktop_.reset(); }
  static fs::path root() { return root_; }

 private:
  std::unique_ptr<shell::gtk::testing::TestDesktop> desktop_;
  static inline fs::path root_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

// The program, with its updater built from the package but sent to a closed
// port on this machine, so that an update check fails at once without
// leaving it, and with no file for an install to replace.
std::unique_ptr<shell::App> build_program() {
  shell::AppContext context = build_app_context(page::embedded_page_files());
  auto settings = updater::read_updater_settings(context.config.plugins.at("updater").as_object());
  if (!settings) throw std::runtime_error("the package's updater settings cannot be read");
  updater::ClientTestOverrides offline;
  offline.connect_to = {std::string(desktop::trusted_update_host) + ":443:127.0.0.1:" +
                        std::to_string(updater::testing::closed_loopback_port())};
  updater::UpdaterBuilder updater(std::move(*settings), context.package.version.text(), std::move(offline));
  auto app = build_desktop_app(std::move(context), std::move(updater), shell::startup_executable());
  if (!app) throw std::runtime_error("build failed: " + app.error());
  return std::move(app.value());
}

// The status line of GET / on 127.0.0.1:port, or nothing when the port
// refuses the connection.
std::optional<std::string> http_status(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return std::nullopt;
  }
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buf[1024];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<size_t>(n));
  close(fd);
  return response.substr(0, response.find("\r\n"));
}

json::value ok_of(const json::value& envelope) {
  if (!envelope.is_object() || !envelope.as_object().contains("ok")) {
    throw std::runtime_error("not a reply: " + json::serialize(envelope));
  }
  return envelope.at("ok");
}

json::value refused(std::string_view text) {
  json::object envelope;
  envelope["err"] = text;
  return envelope;
}

std::string args_json(std::initializer_list<std::pair<const char*, std::string>> args) {
  json::object o;
  for (const auto& [k, v] : args) o[k] = v;
  return json::serialize(o);
}

// Waits for the main window and its rendered page.
std::shared_ptr<shell::Window> wait_for_program(WindowDriver& d) {
  auto main = d.wait_for_page("main");
  if (!WindowDriver::wait_until([&] { return d.eval(main, "return document.getElementById('root').childElementCount > 0;") == "true"; })) {
    throw std::runtime_error("the page did not render");
  }
  return main;
}

const std::vector<std::string> nine_commands = {"preview_copy",   "preview_open",  "preview_pick_folder",
                                                "preview_start",  "preview_state", "preview_stop",
                                                "update_check",   "update_install", "update_state"};

TEST(ProgramTest, MainWindowShowsThePageUnderItsPolicy) {
  auto app = build_program();
  const int code = run_with_driver(*app, on_run_event, [](WindowDriver& d) {
    auto main = wait_for_program(d);
    auto page = d.eval_json(main,
                            "return {href: location.href, title: document.title, lang: document.documentElement.lang,"
                            " script: document.querySelector('script[type=module]').getAttribute('src'),"
                            " width: innerWidth, height: innerHeight};");
    EXPECT_EQ(page.at("href"), "lumenkiln://localhost/index.html");
    EXPECT_EQ(page.at("title"), "Lumenkiln · lumenkiln");
    EXPECT_EQ(page.at("lang"), "zh-CN");
    EXPECT_TRUE(std::string(page.at("script").as_string()).starts_with("/assets/index-"));
    EXPECT_EQ(page.at("width"), 1180);
    EXPECT_EQ(page.at("height"), 780);
    // The policy came with the page: an inline script is refused under
    // script-src, while the page's own script ran.
    auto violation = d.eval_json(main,
                                 "const seen = new Promise(r => document.addEventListener('securitypolicyviolation',"
                                 " e => r(e.violatedDirective), {once: true}));"
                                 "const s = document.createElement('script'); s.textContent = 'window.inlineRan = true;';"
                                 "document.body.append(s);"
                                 "return {directive: await seen, ran: window.inlineRan === true};");
    EXPECT_EQ(violation.at("directive"), "script-src-elem");
    EXPECT_EQ(violation.at("ran"), false);
  });
  EXPECT_EQ(code, 0);
}

TEST(ProgramTest, TheNineCommandsReachTheirHandlersFromThePage) {
  auto app = build_program();
  const fs::path folder = ProgramEnvironment::root() / "folder";
  run_with_driver(*app, on_run_event, [&](WindowDriver& d) {
    auto main = wait_for_program(d);

    auto state = ok_of(d.invoke(main, "preview_state"));
    EXPECT_EQ(state.at("version"), "0.1.2");
    EXPECT_EQ(state.at("folderPickerAvailable"), true);

    auto started = ok_of(d.invoke(main, "preview_start", args_json({{"path", folder.string()}, {"scope", "local"}})));
    const auto& preview = started.at("preview");
    const std::string id(preview.at("id").as_string());
    const auto port = static_cast<std::uint16_t>(preview.at("port").as_int64());
    const std::string url(preview.at("urls").at(0).as_string());
    EXPECT_EQ(id, "preview-1");
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(http_status(port), "HTTP/1.1 200 OK");

    EXPECT_EQ(ok_of(d.invoke(main, "preview_open", args_json({{"id", id}, {"url", url}}))), json::parse(R"({"ok":true})"));
    EXPECT_TRUE(WindowDriver::wait_until([&] {
      std::ifstream in(ProgramEnvironment::root() / "browsed.txt");
      std::string got;
      std::getline(in, got);
      return got == url;
    }));

    EXPECT_EQ(ok_of(d.invoke(main, "preview_copy", args_json({{"id", id}, {"url", url}}))), json::parse(R"({"ok":true})"));
    EXPECT_EQ(d.on_main([] { return shell::gtk::testing::clipboard_text(); }), url);

    EXPECT_EQ(ok_of(d.invoke(main, "preview_stop", args_json({{"id", id}}))), json::parse(R"({"ok":true})"));
    EXPECT_FALSE(http_status(port));

    // The folder picker: the call waits for the dialog, cancelled once and
    // answered with a folder once.
    for (const bool choose : {false, true}) {
      d.eval(main,
             "window.picked = undefined; window.webkit.messageHandlers.ipc.postMessage("
             "{cmd: 'preview_pick_folder', args: {}}).then(e => { window.picked = JSON.stringify(e); }); return 0;");
      ASSERT_TRUE(WindowDriver::wait_until([&] { return d.on_main([] { return shell::gtk::testing::folder_dialog_title(); }).has_value(); }));
      if (choose) {
        EXPECT_TRUE(WindowDriver::wait_until([&] { return d.on_main([&] { return shell::gtk::testing::show_in_folder_dialog(folder.string()); }); }));
      }
      EXPECT_TRUE(d.on_main([&] { return shell::gtk::testing::answer_folder_dialog(choose); }));
      std::string picked;
      ASSERT_TRUE(WindowDriver::wait_until([&] {
        picked = json::value_to<std::string>(d.eval_json(main, "return window.picked ?? '';"));
        return !picked.empty();
      }));
      json::object expected;
      expected["path"] = choose ? json::value(folder.string()) : json::value(nullptr);
      EXPECT_EQ(ok_of(json::parse(picked)), expected);
    }

    auto status = ok_of(d.invoke(main, "update_state"));
    EXPECT_EQ(status.at("currentVersion"), "0.1.2");
    // The check fails (nothing listens where the updater was sent) and says
    // so in the status; the install then has nothing to install.
    auto checked = ok_of(d.invoke(main, "update_check"));
    EXPECT_EQ(checked.at("phase"), "error") << checked;
    auto installed = ok_of(d.invoke(main, "update_install"));
    EXPECT_EQ(installed.at("phase"), "error") << installed;

    // Calls the program does not take.
    EXPECT_EQ(d.invoke(main, "preview_delete"), refused("command preview_delete not found"));
    EXPECT_EQ(d.invoke(main, "preview_start", args_json({{"path", folder.string()}})),
              refused("invalid args `scope` for command `preview_start`: missing required key scope"));
  });
}

TEST(ProgramTest, AnotherWindowIsRefusedEveryCommand) {
  auto app = build_program();
  run_with_driver(*app, on_run_event, [&](WindowDriver& d) {
    wait_for_program(d);
    d.on_main([&] {
      shell::WindowConfig config;
      config.label = "other";
      config.page = "index.html";
      config.title = "other";
      config.width = 800;
      config.height = 600;
      d.app().create_window(config);
    });
    auto other = d.wait_for_page("other");
    for (const auto& command : nine_commands) {
      EXPECT_EQ(d.invoke(other, command), refused("Command " + command + " not allowed by ACL")) << command;
    }
  });
}

TEST(ProgramTest, NavigationAwayIsCancelledAndNoWindowOpens) {
  auto app = build_program();
  run_with_driver(*app, on_run_event, [&](WindowDriver& d) {
    auto main = wait_for_program(d);
    d.eval(main,
           "window.marker = 1; const a = document.createElement('a'); a.href = 'http://127.0.0.1:4/away';"
           "document.body.append(a); a.click(); return 0;");
    d.eval(main, "location.href = 'https://127.0.0.1:4/assigned'; return 0;");
    d.eval(main, "location.assign('file:///'); return 0;");
    EXPECT_EQ(d.eval(main, "return window.open('http://127.0.0.1:4/popup') === null;"), "true");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Still the same page, its state intact, and no second window.
    EXPECT_EQ(d.eval(main, "return location.href + ' ' + window.marker;"), "\"lumenkiln://localhost/index.html 1\"");
    EXPECT_EQ(d.on_main([] { return shell::gtk::testing::visible_window_count(); }), 1);
  });
}

// The program's run-event callback, watched: each exit request with its
// code and fate, and whether the main window was still there when the exit
// went ahead.
struct RunEvents {
  std::mutex mutex;
  std::vector<std::string> log;
  bool window_at_exit = false;

  shell::RunEventHandler handler() {
    return [this](shell::AppHandle& app, shell::RunEvent& event) {
      on_run_event(app, event);
      std::lock_guard lock(mutex);
      if (event.kind() == shell::RunEvent::Kind::ExitRequested) {
        log.push_back("exit requested " + std::to_string(event.exit_code()) +
                      (event.exit_prevented() ? " prevented" : " let through"));
        if (!event.exit_prevented()) window_at_exit = app.get_window("main") != nullptr;
      } else if (event.kind() == shell::RunEvent::Kind::Exit) {
        log.push_back("exit " + std::to_string(event.exit_code()));
      }
    };
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return log;
  }
};

TEST(ProgramTest, ClosingStopsEveryPreviewThenExitsWithZero) {
  auto app = build_program();
  RunEvents events;
  std::vector<std::uint16_t> ports;
  const int code = run_with_driver(*app, events.handler(), [&](WindowDriver& d) {
    auto main = wait_for_program(d);
    const fs::path folder = ProgramEnvironment::root() / "folder";
    for (const auto& [path, scope] : {std::pair{folder, "local"}, std::pair{folder / "sub", "lan"}}) {
      auto started = ok_of(d.invoke(main, "preview_start", args_json({{"path", path.string()}, {"scope", scope}})));
      ports.push_back(static_cast<std::uint16_t>(started.at("preview").at("port").as_int64()));
      EXPECT_TRUE(http_status(ports.back())) << path;
    }
    // Two close requests at once: one shutdown; the window stays until the
    // process ends.
    d.on_main([&] {
      shell::gtk::testing::request_window_close(main);
      shell::gtk::testing::request_window_close(main);
    });
    EXPECT_TRUE(WindowDriver::wait_until([&] { return !events.snapshot().empty(); }));
  });
  EXPECT_EQ(code, 0);
  // The shutdown's own exit request is the only one; the driver's later one
  // no longer reached the ended loop, or was refused while the shutdown ran.
  auto log = events.snapshot();
  std::erase(log, "exit requested 0 prevented");
  EXPECT_EQ(log, (std::vector<std::string>{"exit requested 0 let through", "exit 0"}));
  EXPECT_TRUE(events.window_at_exit);
  for (auto port : ports) EXPECT_FALSE(http_status(port)) << port;
}

TEST(ProgramTest, AnExitRequestWhileAnUpdateInstallsIsSwallowed) {
  auto app = build_program();
  RunEvents events;
  const int code = run_with_driver(*app, events.handler(), [&](WindowDriver& d) {
    auto main = wait_for_program(d);
    auto& lifecycle = d.app().get_state<desktop::DesktopState>().lifecycle;
    ASSERT_TRUE(lifecycle.try_begin_install());
    d.app().exit_app(3);
    EXPECT_TRUE(WindowDriver::wait_until([&] { return !events.snapshot().empty(); }));
    EXPECT_EQ(events.snapshot(), std::vector<std::string>{"exit requested 3 prevented"});
    d.on_main([&] { shell::gtk::testing::request_window_close(main); });
    // Nothing changed: the window is there and still answers the page.
    EXPECT_EQ(lifecycle.load(), desktop::AppLifecycle::State::InstallingUpdate);
    EXPECT_NE(d.app().get_window("main"), nullptr);
    EXPECT_EQ(ok_of(d.invoke(main, "preview_state")).at("version"), "0.1.2");
    // The install failed: back to running, and the next close shuts down.
    lifecycle.try_end_failed_install();
    d.on_main([&] { shell::gtk::testing::request_window_close(main); });
  });
  EXPECT_EQ(code, 0);
  auto log = events.snapshot();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "exit requested 3 prevented");
  EXPECT_EQ(log[log.size() - 2], "exit requested 0 let through");
  EXPECT_EQ(log.back(), "exit 0");
}

}  // namespace
}  // namespace lumenkiln::app
