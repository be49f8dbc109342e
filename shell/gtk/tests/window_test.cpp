// The real window with the real engine, on a virtual display of the test's
// own: page server, command bridge, navigation rules, events and facilities.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "page_fixture.hpp"
#include "runtime/wait_on_future.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/engine_environment.hpp"
#include "support/driver.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_origin.hpp"
#include "shell/gtk/shell_window.hpp"
#include "shell/single_instance.hpp"
#include "support/window_driver.hpp"
#include "support/folder_dialog.hpp"
#include "support/test_desktop.hpp"

namespace lumenkiln::shell::gtk {
namespace {

namespace fs = std::filesystem;
using testing::run_with_driver;
using testing::WindowDriver;

// The display, and a URL handler for the scheme "lumenkiln-test" that writes
// the URL it was given to a file, so that the opener can be watched.
class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop_ = std::make_unique<testing::TestDesktop>();
    desktop_->handle_scheme("lumenkiln-test", "opened.txt");
    desktop_->handle_scheme("lumenkiln-env", "environment.txt", "\"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\"");
    root_ = desktop_->root();
    // As the program does first thing; no thread runs yet.
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    prepare_engine_environment();
  }
  void TearDown() override { desktop_.reset(); }
  static fs::path root() { return root_; }

 private:
  std::unique_ptr<testing::TestDesktop> desktop_;
  // Static, so that tests can reach the folder through the class; the environment object itself
  // belongs to googletest once it is registered.
  static inline fs::path root_;
};

// Registration happens during static initialisation, before the tests are run. The constant exists
// for that side effect.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// The page leaves traces a test can read: the module sets moduleRan and the root text, the style
// sheet sets a colour, and the inline script would set inlineRan if the policy let it run. The two
// links serve the navigation test.
const char* const index_html =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>page</title>"
    "<script type=\"module\" crossorigin src=\"/assets/index-test0001.js\"></script>"
    "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-test0001.css\"></head>"
    "<body><div id=\"root\"></div>"
    "<a id=\"away\" href=\"http://127.0.0.1:4/away\">away</a>"
    "<a id=\"inside\" href=\"/other.html\">inside</a>"
    "<script>window.inlineRan = true;</script></body></html>";

shell::testing::PageFixture& page_files() {
  static shell::testing::PageFixture fixture({
      {"/index.html", index_html},
      {"/assets/index-test0001.js",
       "document.getElementById('root').textContent = '已运行'; window.moduleRan = true;"},
      {"/assets/index-test0001.css", "#root { color: rgb(1, 2, 3); }"},
      {"/other.html", "<!doctype html><p id=\"other\">other</p>"},
  });
  return fixture;
}

// A package with two application commands, granted to window "main" on the
// page origin.
AppContext test_context() {
  AppContext context;
  context.config.product_name = "Window test";
  context.config.version = "0.1.2";
  // The identifier depends on nothing but the process id, so a second call of this function yields
  // the same one. The single-instance test uses that to find the socket of the running
  // application.
  context.config.identifier = "test.lumenkiln.window-" + std::to_string(getpid());
  // script-src names 'self' without 'unsafe-inline', which refuses the inline script and lets the
  // module load.
  context.config.csp = "default-src 'none'; script-src 'self'; style-src 'self'; connect-src ipc: http://ipc.localhost";
  context.page_files = page_files().shared();
  context.package.version = PackageVersion{0, 1, 2, "", ""};
  PermissionManifest manifest;
  CommandGrant grant;
  grant.windows = {"main"};
  // Just these two names are subject to the grant. Names outside the table, such as "twice" or
  // "drop", still go to the invoke handler, which decides whether it knows them.
  for (const char* command : {"echo", "fail"}) {
    manifest.permissions.push_back(Permission{std::string("allow-") + command, {command}, {}});
    context.permission_table.allowed_commands[command] = {grant};
  }
  context.manifests[AppContext::app_manifest_key] = manifest;
  context.permission_table.has_app_manifest = true;
  return context;
}

WindowConfig page_window(std::string label) {
  WindowConfig config;
  config.label = std::move(label);
  config.page = "index.html";
  config.title = "Lumenkiln test";
  config.width = 1180;
  config.height = 780;
  config.min_width = 760;
  config.min_height = 560;
  config.centered = true;
  return config;
}

// Opens `configs` from the setup hook.
SetupHook open_windows(std::vector<WindowConfig> configs) {
  // An empty optional means success. The first window that cannot be created ends the loop and its
  // error text becomes the result of the hook.
  return [configs = std::move(configs)](AppHandle& app) -> std::optional<std::string> {
    for (const auto& c : configs) {
      auto w = app.create_window(c);
      if (!w) return w.error();
    }
    return std::nullopt;
  };
}

// The clipboard write as a command awaits it, from a task of the runtime.
bool copy_text(AppHandle& app, std::string text) {
  return runtime::wait_on_future(app.runtime().executor(), app.clipboard_write_text(std::move(text)));
}

std::unique_ptr<App> build(Builder builder) {
  auto app = std::move(builder).build(test_context());
  // Thrown rather than asserted, since an ASSERT macro cannot leave a function that returns a
  // value. Googletest reports the exception as a failure of the calling test.
  if (!app) throw std::runtime_error("build failed: " + app.error());
  return std::move(app.value());
}

boost::json::value json(std::string_view text) { return boost::json::parse(text); }

// The envelope of a call that the shell itself refused.
boost::json::value refused(std::string_view text) {
  // Boost.JSON compares objects without regard to key order, so these envelopes can be compared
  // whole.
  boost::json::object envelope;
  envelope["err"] = text;
  return envelope;
}

TEST(WindowTest, PageLoadsUnderItsPolicyAtTheInnerSize) {
  auto app = build(std::move(default_builder().setup(open_windows({page_window("main")}))));
  run_with_driver(*app, nullptr, [](WindowDriver& d) {
    auto main = d.wait_for_page("main");
    // One script gathers all the facts, so they describe the same moment and a mismatch prints
    // them together. The expected text uses the raw string delimiter j because the colour contains
    // a bracket followed by a quote, which would end a plain raw string.
    auto page = d.eval_json(main,
                            "return {module: window.moduleRan === true, inline: window.inlineRan === true,"
                            " root: document.getElementById('root').textContent,"
                            " color: getComputedStyle(document.getElementById('root')).color,"
                            " origin: location.origin, width: innerWidth, height: innerHeight};");
    // The module script and the style sheet came from the page server; the
    // inline script was refused by the policy header.
    EXPECT_EQ(page, json(R"j({"module":true,"inline":false,"root":"已运行","color":"rgb(1, 2, 3)",)j"
                         R"j("origin":"lumenkiln://localhost","width":1180,"height":780})j"));
    EXPECT_EQ(*main->current_url(), "lumenkiln://localhost/index.html");
    EXPECT_TRUE(main->has_native_handle());
    // GTK may be used from the main thread alone, so even reading the title goes through on_main.
    EXPECT_EQ(d.on_main([&] {
      return std::string(gtk_window_get_title(dynamic_cast<ShellWindow&>(*main).gtk_window()));
    }), "Lumenkiln test");

    // The minimum inner size holds when the window is made smaller.
    d.on_main([&] { gtk_window_resize(dynamic_cast<ShellWindow&>(*main).gtk_window(), 200, 100); });
    // The resize takes effect later, by way of the X server and the web process, so the size is
    // polled. Asked for 200 by 100, the page must settle at 760 by 560. The expected value has
    // inner quotes because eval returns JSON text.
    EXPECT_TRUE(WindowDriver::wait_until([&] {
      return d.eval(main, "return innerWidth + 'x' + innerHeight;") == "\"760x560\"";
    })) << d.eval(main, "return innerWidth + 'x' + innerHeight;");
  });
}

TEST(WindowTest, WindowsGetThePackagesDefaultIcon) {
  AppContext context = test_context();
  WindowIcon icon;
  icon.width = icon.height = 32;
  // 32 times 32 pixels of four bytes make 4096 bytes. The four channel values differ, so a swapped
  // channel order would show in the comparison below.
  for (int i = 0; i < 32 * 32; ++i) icon.rgba.insert(icon.rgba.end(), {0x20, 0x40, 0x60, 0xff});
  context.default_window_icon = icon;
  auto app = std::move(default_builder().setup(open_windows({page_window("main")}))).build(std::move(context));
  ASSERT_TRUE(app) << app.error();
  run_with_driver(*app.value(), nullptr, [](WindowDriver& d) {
    d.wait_for_page("main");
    auto pixel = d.on_main([] {
      GList* icons = gtk_window_get_default_icon_list();
      std::vector<int> out;
      // Without an icon the vector stays empty, and the comparison fails instead of reading
      // through a null list.
      if (icons != nullptr) {
        auto* pixbuf = GDK_PIXBUF(icons->data);
        const guint8* p = gdk_pixbuf_read_pixels(pixbuf);
        out = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), p[0], p[1], p[2], p[3]};
      }
      // The caller owns the list but not the pixbufs in it, so only the list is freed.
      g_list_free(icons);
      return out;
    });
    EXPECT_EQ(pixel, (std::vector<int>{32, 32, 0x20, 0x40, 0x60, 0xff}));
  });
}

// An invoke handler for the bridge tests: "echo" answers its arguments from
// a worker thread, "fail" rejects with an object, "twice" answers twice,
// "drop" keeps nothing and answers nothing; every other name is unknown.
bool test_handler(const std::shared_ptr<Invocation>& call, std::atomic<int>& reached) {
  // Counted before the name is looked at, so unknown commands count too. A test can thus tell a
  // call that was stopped earlier from one that got here and was turned down.
  ++reached;
  const std::string& name = call->name();
  if (name == "echo") {
    // The thread is detached and outlives this function. Its copy of the shared pointer keeps the
    // call alive until the reply is made.
    std::thread([call] {
      EXPECT_FALSE(on_main_thread());
      boost::json::object reply;
      reply["args"] = call->args();
      reply["label"] = call->window()->label();
      reply["version"] = call->app()->package_version();
      call->reply(reply);
    }).detach();
    return true;
  }
  if (name == "fail") {
    call->reject(boost::json::parse(R"({"code":"FORBIDDEN","message":"不行"})"));
    return true;
  }
  // The first answer wins: the page sees {"ok":1}, and the later reply and rejection have no
  // effect on it.
  if (name == "twice") {
    call->reply(boost::json::value(1));
    call->reply(boost::json::value(2));
    call->reject(boost::json::value(3));
    return true;
  }
  // Claims the call but lets go of it unanswered. The page still gets an envelope, with the same
  // "not found" text as for an unknown name, so its promise does not hang.
  if (name == "drop") return true;
  return false;
}

TEST(WindowTest, BridgeAnswersEachCallWithOneEnvelope) {
  std::atomic<int> reached{0};
  auto app = build(std::move(default_builder()
                                 .invoke_handler([&](std::shared_ptr<Invocation> c) { return test_handler(c, reached); })
                                 .setup(open_windows({page_window("main")}))));
  run_with_driver(*app, nullptr, [&](WindowDriver& d) {
    auto main = d.wait_for_page("main");
    // (The engine hands objects over without their key order.)
    EXPECT_EQ(d.invoke(main, "echo", R"({"path":"/x","n":[1,2]})"),
              json(R"({"ok":{"args":{"path":"/x","n":[1,2]},"label":"main","version":"0.1.2"}})"));
    // The rejected object arrives under "err" as it was given, not turned into text.
    EXPECT_EQ(d.invoke(main, "fail"), json(R"({"err":{"code":"FORBIDDEN","message":"不行"}})"));
    EXPECT_EQ(d.invoke(main, "twice"), json(R"({"ok":1})"));
    EXPECT_EQ(d.invoke(main, "drop"), refused("command drop not found"));
    EXPECT_EQ(d.invoke(main, "nothing_like_it"), refused("command nothing_like_it not found"));
    // Command names are matched with regard to case, so "Echo" is not "echo".
    EXPECT_EQ(d.invoke(main, "Echo"), refused("command Echo not found"));
    // A message that is not a call never reaches the handler.
    const int before = reached;
    // The number 42 has neither cmd nor args. The bridge answers with an error envelope, and the
    // unchanged counter shows that the handler was not asked.
    EXPECT_EQ(d.eval_json(main, "return await window.webkit.messageHandlers.ipc.postMessage(42);"),
              refused("invalid command message: expected {cmd, args}"));
    EXPECT_EQ(reached, before);
    // Calls in flight together each get their own answer.
    EXPECT_EQ(d.eval_json(main,
                          "const ipc = window.webkit.messageHandlers.ipc;"
                          "const r = await Promise.all([1, 2, 3].map(n => ipc.postMessage({cmd: 'echo', args: {n}})));"
                          "return r.map(e => e.ok.args.n);"),
              json("[1,2,3]"));
  });
}

TEST(WindowTest, PermissionTableAdmitsOnlyMainOnThePageOrigin) {
  std::atomic<int> reached{0};
  auto app = build(std::move(default_builder()
                                 .invoke_handler([&](std::shared_ptr<Invocation> c) { return test_handler(c, reached); })
                                 .setup(open_windows({page_window("main"), page_window("other")}))));
  run_with_driver(*app, nullptr, [&](WindowDriver& d) {
    d.wait_for_page("main");
    auto other = d.wait_for_page("other");
    // The wording tells the two refusals apart: "Command … not allowed by ACL" comes from the
    // permission table, "command … not found" from a handler that did not take the call.
    EXPECT_EQ(d.invoke(other, "echo"), refused("Command echo not allowed by ACL"));
    EXPECT_EQ(d.invoke(other, "fail"), refused("Command fail not allowed by ACL"));
    // A name that is no command of the application is still unknown.
    EXPECT_EQ(d.invoke(other, "unknown"), refused("command unknown not found"));
    // The one call counted is "unknown". "echo" and "fail" were stopped by the table, since their
    // grant names window "main" and this is "other".
    EXPECT_EQ(reached, 1);
  });
}

TEST(WindowTest, PermissionTableRefusesWindowMainOnOtherOrigins) {
  struct Case {
    const char* url;
    bool admitted;
  } cases[] = {
      {"http://127.0.0.1:4/", false},
      {"lumenkiln://localhost:1/", false},
      {"https://lumenkiln.localhost/", false},  // another engine's spelling of a page origin
      {"lumenkiln://localhost/index.html?a=|#b#c", true},
  };
  for (const auto& c : cases) {
    std::atomic<int> reached{0};
    // The window's first document is the other origin's. (Its web process
    // must not have answered a call before: the engine loses the answers
    // of a page whose process was swapped after answering one. The main
    // window of the program never leaves its origin.)
    auto app = build(std::move(
        default_builder()
            .invoke_handler([&](std::shared_ptr<Invocation> call) { return test_handler(call, reached); })
            .setup([&c](AppHandle& a) -> std::optional<std::string> {
              auto w = a.create_window(page_window("main"));
              if (!w) return w.error();
              webkit_web_view_load_html(dynamic_cast<ShellWindow&>(**w).web_view(), "<p>foreign</p>", c.url);
              return std::nullopt;
            })));
    run_with_driver(*app, nullptr, [&](WindowDriver& d) {
      std::shared_ptr<Window> main;
      ASSERT_TRUE(WindowDriver::wait_until([&] {
        main = d.app().get_window("main");
        return main && main->current_url() == c.url;
      })) << c.url;
      d.wait_for_page("main");
      auto answer = d.invoke(main, "echo");
      if (c.admitted) {
        EXPECT_TRUE(answer.as_object().contains("ok")) << c.url << ": " << answer;
      } else {
        EXPECT_EQ(answer, refused("Command echo not allowed by ACL")) << c.url;
      }
      EXPECT_EQ(reached, c.admitted ? 1 : 0) << c.url;
    });
  }
}

TEST(WindowTest, NavigationAwayIsCancelledAndNewWindowsOpenNothing) {
  std::mutex mutex;
  std::vector<std::string> navigations;
  std::vector<std::string> new_windows;
  WindowConfig config = page_window("main");
  config.on_navigation = [&](const std::string& url) {
    std::lock_guard lock(mutex);
    navigations.push_back(url);
    return is_page_origin_url(url);
  };
  config.on_new_window = [&](const std::string& url) {
    std::lock_guard lock(mutex);
    new_windows.push_back(url);
    return WindowConfig::NewWindowAnswer::Deny;
  };
  auto app = build(std::move(default_builder().setup(open_windows({config}))));
  run_with_driver(*app, nullptr, [&](WindowDriver& d) {
    auto main = d.wait_for_page("main");
    auto seen = [&](const std::string& url) {
      std::lock_guard lock(mutex);
      return std::find(navigations.begin(), navigations.end(), url) != navigations.end();
    };
    EXPECT_TRUE(seen("lumenkiln://localhost/index.html"));

    d.eval(main, "document.getElementById('away').click(); return 0;");
    EXPECT_TRUE(WindowDriver::wait_until([&] { return seen("http://127.0.0.1:4/away"); }));
    d.eval(main, "location.href = 'http://127.0.0.1:4/assigned'; return 0;");
    EXPECT_TRUE(WindowDriver::wait_until([&] { return seen("http://127.0.0.1:4/assigned"); }));
    // Both were refused: the page is still there, script state and all.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(d.eval(main, "return [location.href, window.moduleRan].join(' ');"),
              "\"lumenkiln://localhost/index.html true\"");

    // window.open and a link to a new tab both reach the new-window handler,
    // and nothing opens.
    EXPECT_EQ(d.eval(main, "return window.open('http://127.0.0.1:4/popup') === null;"), "true");
    d.eval(main,
           "const a = document.createElement('a'); a.href = 'http://127.0.0.1:4/tab'; a.target = '_blank';"
           "document.body.append(a); a.click(); return 0;");
    EXPECT_TRUE(WindowDriver::wait_until([&] {
      std::lock_guard lock(mutex);
      return new_windows == std::vector<std::string>{"http://127.0.0.1:4/popup", "http://127.0.0.1:4/tab"};
    })) << ::testing::PrintToString(new_windows);
    EXPECT_EQ(d.on_main([] { return testing::visible_window_count(); }), 1);

    // A link within the page origin is followed.
    d.eval(main, "document.getElementById('inside').click(); return 0;");
    EXPECT_TRUE(WindowDriver::wait_until([&] { return main->current_url() == "lumenkiln://localhost/other.html"; }));
  });
}

TEST(WindowTest, CloseRequestsGoToTheHandlerAndExitRequestsToTheRunEvents) {
  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<int> closes{0};
  auto record = [&](std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  };
  auto app = build(std::move(default_builder()
                                 .setup(open_windows({page_window("main")}))
                                 .on_window_event([&](Window& w, WindowEvent& e) {
                                   if (e.kind() == WindowEvent::Kind::CloseRequested) {
                                     record("close " + w.label());
                                     // The first close is refused, the second let through.
                                     if (closes++ == 0) e.prevent_close();
                                   } else if (e.kind() == WindowEvent::Kind::Destroyed) {
                                     record("destroyed " + w.label());
                                   }
                                 })));
  int exit_requests = 0;
  const int code = run_with_driver(
      *app,
      [&](AppHandle&, RunEvent& e) {
        EXPECT_TRUE(on_main_thread());
        if (e.kind() == RunEvent::Kind::ExitRequested) {
          record("exit requested " + std::to_string(e.exit_code()));
          // The first exit request is refused.
          if (exit_requests++ == 0) e.prevent_exit();
        } else if (e.kind() == RunEvent::Kind::Exit) {
          record("exit " + std::to_string(e.exit_code()));
        }
      },
      [&](WindowDriver& d) {
        auto main = d.wait_for_page("main");
        d.on_main([&] { testing::request_window_close(main); });
        d.on_main([] {});
        EXPECT_NE(d.app().get_window("main"), nullptr);
        d.on_main([&] { testing::request_window_close(main); });
        EXPECT_TRUE(WindowDriver::wait_until([&] { return d.app().get_window("main") == nullptr; }));
        // The last window gone, the shell asked to exit; that was refused,
        // so the loop still runs. Now exit from a worker thread.
        std::thread([&] { d.app().exit_app(7); }).join();
        EXPECT_TRUE(WindowDriver::wait_until([&] {
          std::lock_guard lock(mutex);
          return events.size() >= 5;
        }));
      });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(events, (std::vector<std::string>{"close main", "close main", "destroyed main", "exit requested 0",
                                              "exit requested 7", "exit 7"}));
}

// The page gets the engine it needs and no more: no WebGL, no WebAudio, no
// media elements that play, no back-forward cache.
TEST(WindowTest, PageRunsWithoutTheFeaturesItNeverUses) {
  auto app = build(std::move(default_builder().setup(open_windows({page_window("main")}))));
  run_with_driver(*app, nullptr, [](WindowDriver& d) {
    auto main = d.wait_for_page("main");
    EXPECT_EQ(d.eval_json(main,
                          "const c = document.createElement('canvas');"
                          "return {webgl: c.getContext('webgl') !== null || c.getContext('webgl2') !== null,"
                          " audio: 'AudioContext' in window, media: typeof document.createElement('video').canPlayType === 'function',"
                          " canvas: document.createElement('canvas').getContext('2d') !== null};"),
              boost::json::parse(R"({"webgl":false,"audio":false,"media":false,"canvas":true})"));
  });
}

TEST(WindowTest, FacilitiesWorkOnlyWhenTheirPluginsAreRegistered) {
  {
    auto bare = build(std::move(default_builder().setup(open_windows({page_window("main")}))));
    run_with_driver(*bare, nullptr, [](WindowDriver& d) {
      EXPECT_FALSE(copy_text(d.app(), "x"));
      EXPECT_FALSE(d.app().open_url("lumenkiln-test://nothing"));
      // No dialog facility: the callback is destroyed unrun.
      auto marker = std::make_shared<int>(0);
      std::weak_ptr<int> watch = marker;
      d.app().show_folder_dialog({"t", nullptr}, [marker = std::move(marker)](std::optional<std::string>) { ADD_FAILURE(); });
      EXPECT_TRUE(watch.expired());
    });
  }

  auto app = build(std::move(default_builder()
                                 .plugin(dialog_plugin())
                                 .plugin(opener_plugin())
                                 .plugin(clipboard_plugin())
                                 .setup(open_windows({page_window("main")}))));
  run_with_driver(*app, nullptr, [](WindowDriver& d) {
    auto main = d.wait_for_page("main");

    // Clipboard, written from a worker thread and read back.
    EXPECT_TRUE(copy_text(d.app(), "http://127.0.0.1:4321/ 预览"));
    EXPECT_EQ(d.on_main([] {
      char* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      std::string s = t != nullptr ? t : "";
      g_free(t);
      return s;
    }), "http://127.0.0.1:4321/ 预览");
    EXPECT_FALSE(copy_text(d.app(), "\xff not UTF-8"));

    // Opener: the registered handler gets the URL; a scheme without one fails.
    const fs::path opened = WindowEnvironment::root() / "opened.txt";
    EXPECT_TRUE(d.app().open_url("lumenkiln-test://opened/1"));
    EXPECT_TRUE(WindowDriver::wait_until([&] {
      std::ifstream in(opened);
      std::string got;
      std::getline(in, got);
      return got == "lumenkiln-test://opened/1";
    }));
    EXPECT_FALSE(d.app().open_url("lumenkiln-none://x"));
    // The engine runs with the settings the program added; a program the
    // opener starts gets the environment without them.
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_TRUE(d.app().open_url("lumenkiln-env://x"));
    EXPECT_TRUE(WindowDriver::wait_until([&] {
      std::ifstream in(WindowEnvironment::root() / "environment.txt");
      std::string got;
      std::getline(in, got);
      return got == "unset";
    }));

    // Folder dialog: cancelled, then a folder chosen. The callback runs on a
    // thread of its own.
    const fs::path folder = WindowEnvironment::root() / "picked folder";
    fs::create_directories(folder);
    for (const bool accept : {false, true}) {
      std::promise<std::pair<std::optional<std::string>, bool>> result;
      auto got = result.get_future();
      d.app().show_folder_dialog({"选择文件夹", main}, [&](std::optional<std::string> path) {
        result.set_value({std::move(path), on_main_thread()});
      });
      GtkWidget* dialog = nullptr;
      EXPECT_TRUE(WindowDriver::wait_until([&] {
        dialog = d.on_main([] { return testing::open_folder_dialog(); });
        return dialog != nullptr;
      }));
      ASSERT_NE(dialog, nullptr);
      d.on_main([&] {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "选择文件夹");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), dynamic_cast<ShellWindow&>(*main).gtk_window());
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        // With nothing selected, a folder dialog answers its current folder.
        if (accept) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
      });
      if (accept) {
        EXPECT_TRUE(WindowDriver::wait_until([&] {
          return d.on_main([&] {
            char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
            const bool there = current != nullptr && folder == current;
            g_free(current);
            return there;
          });
        }));
      }
      d.on_main([&] { gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL); });
      ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      auto [path, on_main] = got.get();
      EXPECT_FALSE(on_main);
      if (accept) {
        EXPECT_EQ(path, folder.string());
      } else {
        EXPECT_FALSE(path);
      }
    }
  });
}

// A copy waits for the main thread without holding a worker: on a runtime
// of one worker thread, other tasks run while the main thread is busy, and
// the copy succeeds when the main thread comes round, however late.
TEST(WindowTest, ClipboardWriteWaitsForTheMainThreadWithoutHoldingAWorker) {
  runtime::AsyncRuntime::Options options;
  options.worker_threads = 1;
  auto rt = std::make_shared<runtime::AsyncRuntime>(options);
  auto app = build(std::move(
      default_builder().use_runtime(rt).plugin(clipboard_plugin()).setup(open_windows({page_window("main")}))));
  run_with_driver(*app, nullptr, [&](WindowDriver& d) {
    d.wait_for_page("main");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> busy;
    ASSERT_TRUE(post_to_main([released, &busy] {
      busy.set_value();
      released.wait();
    }));
    busy.get_future().wait();

    auto copied = boost::asio::co_spawn(rt->executor(), d.app().clipboard_write_text("later"), boost::asio::use_future);
    auto other = boost::asio::co_spawn(rt->executor(), []() -> runtime::Awaitable<int> { co_return 7; }(),
                                       boost::asio::use_future);
    const bool other_ran = other.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    EXPECT_EQ(copied.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(other_ran) << "the copy held the only worker thread";
    ASSERT_EQ(copied.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(copied.get());
    EXPECT_EQ(d.on_main([] { return testing::clipboard_text(); }), std::optional<std::string>("later"));
  });
}

// Once the loop has ended the instance no longer takes second starts: one
// that comes during the exit wait becomes the running instance itself,
// instead of queueing on a socket that nobody reads.
TEST(WindowTest, SecondStartDuringTheExitWaitBecomesTheRunningInstance) {
  auto app = build(std::move(default_builder()
                                 .plugin(single_instance_plugin([](AppHandle&, std::vector<std::string>, std::string) {}))
                                 .setup(open_windows({page_window("main")}))));
  auto paths = single_instance_paths(test_context().config.identifier);
  ASSERT_TRUE(paths);
  std::optional<bool> became_primary;
  run_with_driver(
      *app,
      [&](AppHandle&, RunEvent& e) {
        if (e.kind() != RunEvent::Kind::Exit) return;
        // The exit event is where the program waits for its previews.
        auto claim = claim_or_hand_over(*paths, encode_activation({{"second"}, "/"}), std::chrono::seconds(3));
        ASSERT_TRUE(claim) << claim.error();
        became_primary = claim->primary.has_value();
        EXPECT_FALSE(claim->handed_over);
      },
      [&](WindowDriver& d) {
        d.wait_for_page("main");
        // While the loop runs, a second start is taken and answered.
        EXPECT_TRUE(send_to_primary(paths->socket, encode_activation({{"first"}, "/"}), std::chrono::seconds(3)));
      });
  EXPECT_EQ(became_primary, std::optional<bool>(true));
}

// A stand-in for the development server on a loopback port: it answers
// every request from a table by path and records the request targets.
class FakeDevServer {
 public:
  explicit FakeDevServer(std::map<std::string, std::pair<std::string, std::string>> pages) : pages_(std::move(pages)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
      throw std::runtime_error("the fake development server cannot listen");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDevServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  void serve() {
    for (int served = 0; served < 64; ++served) {
      int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      const size_t sp = head.find(' ');
      const std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
      {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
      }
      const auto it = pages_.find(target.substr(0, target.find('?')));
      std::string answer;
      if (it == pages_.end()) {
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        answer = "HTTP/1.1 200 OK\r\nContent-Type: " + it->second.first +
                 "\r\nContent-Length: " + std::to_string(it->second.second.size()) + "\r\nConnection: close\r\n\r\n" +
                 it->second.second;
      }
      send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(conn);
    }
  }

  const std::map<std::string, std::pair<std::string, std::string>> pages_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

// A development build: the page comes from the development server through
// the page scheme, on the page origin, under the development policy with
// the server's inline scripts admitted by their hashes.
TEST(WindowTest, DevelopmentBuildServesThePageFromTheDevelopmentServer) {
  FakeDevServer server({
      {"/index.html",
       {"text/html",
        "<!doctype html><html><head><script type=\"module\">window.inlineRan = true;"
        " try { eval('1'); } catch (e) { window.evalRefused = true; }</script>"
        "<script type=\"module\" src=\"/src/main.js?v=3\"></script></head><body><div id=\"root\"></div></body></html>"}},
      {"/src/main.js", {"text/javascript", "document.getElementById('root').textContent = 'from the server';"}},
  });
  AppContext context = test_context();
  context.page_from_dev_server = true;
  context.config.dev_url = server.url();
  context.config.dev_csp = "default-src 'none'; script-src 'self'; connect-src ipc: http://ipc.localhost";
  Builder builder = default_builder();
  builder.setup(open_windows({page_window("main")}));
  auto built = std::move(builder).build(std::move(context));
  ASSERT_TRUE(built) << built.error();
  run_with_driver(**built, nullptr, [&](WindowDriver& d) {
    auto main = d.wait_for_page("main");
    EXPECT_EQ(main->current_url(), std::optional<std::string>("lumenkiln://localhost/index.html"));
    ASSERT_TRUE(WindowDriver::wait_until([&] {
      return d.eval(main, "return document.getElementById('root')?.textContent ?? null;") == "\"from the server\"";
    }));
    EXPECT_EQ(d.eval_json(main, "return [window.inlineRan === true, window.evalRefused === true];"),
              boost::json::parse("[true, true]"));
  });
  const auto targets = server.targets();
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/index.html"), targets.end());
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/src/main.js?v=3"), targets.end());
}

TEST(WindowTest, SecondStartReachesTheCallbackOnTheMainThread) {
  // The promise can be set once. A second activation would make set_value throw.
  std::promise<std::pair<std::vector<std::string>, std::string>> got;
  auto result = got.get_future();
  auto app = build(std::move(default_builder()
                                 .plugin(single_instance_plugin([&](AppHandle&, std::vector<std::string> args, std::string cwd) {
                                   EXPECT_TRUE(on_main_thread());
                                   got.set_value({std::move(args), std::move(cwd)});
                                 }))
                                 .setup(open_windows({page_window("main")}))));
  run_with_driver(*app, nullptr, [&](WindowDriver&) {
    // Builds a fresh context merely for its identifier, which equals that of the running
    // application because both come from the same process id.
    auto paths = single_instance_paths(test_context().config.identifier);
    ASSERT_TRUE(paths);
    EXPECT_TRUE(fs::exists(paths->socket));
    // A true result says that the message was delivered. Whether the callback got it is checked
    // separately, through the future, because it runs later on the main thread.
    EXPECT_TRUE(send_to_primary(paths->socket, encode_activation({{"lumenkiln-desktop", "x"}, "/from/here"}),
                                std::chrono::seconds(2)));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [args, cwd] = result.get();
    EXPECT_EQ(args, (std::vector<std::string>{"lumenkiln-desktop", "x"}));
    EXPECT_EQ(cwd, "/from/here");
  });
}

}  // namespace
}  // namespace lumenkiln::shell::gtk

namespace lumenkiln::shell::gtk {
namespace {

// An update replaces the executable file and restarts: the program that
// starts again must be the new file, with the same arguments.
TEST(RestartTest, StartsTheReplacedExecutableWithTheSameArguments) {
  const fs::path dir = WindowEnvironment::root() / "restart";
  fs::create_directories(dir);
  const fs::path probe = dir / "probe";
  const fs::path replacement = dir / "replacement";
  const fs::path marker = dir / "marker";
  // The test works on a copy, because the program is about to have its own file replaced.
  fs::copy_file(LUMENKILN_RESTART_PROBE, probe, fs::copy_options::overwrite_existing);
  // The replacement is a shell script that writes down its arguments. printf repeats its format
  // for each one, so each is followed by a space.
  std::ofstream(replacement) << "#!/bin/sh\nprintf '%s ' \"$@\" > '" << marker.string() << "'\n";
  // The script needs the execute bit to be started as a program.
  fs::permissions(replacement, fs::perms::owner_all);

  // The quotes keep paths with spaces whole. The probe gets two arguments, the replacement's path
  // and "second", and its error output is discarded.
  const std::string command = "'" + probe.string() + "' '" + replacement.string() + "' second 2>/dev/null";
  const int status = std::system(command.c_str());
  // WEXITSTATUS has a meaning only for a process that ended normally, so that is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(marker);
  std::string got;
  std::getline(in, got);
  // The marker exists only if the script ran, and its text shows both arguments in their order.
  // The space at the end comes from the printf format.
  EXPECT_EQ(got, replacement.string() + " second ");
}

// What the old image leaves behind does not reach the new one: it starts
// with standard input, output and error only, and the old image's children
// (the page engine's helpers, a child that had ended, one that ends later)
// are reaped rather than left as zombies.
TEST(RestartTest, TheNewImageInheritsNoDescriptorsAndReapsTheOldChildren) {
  const fs::path dir = WindowEnvironment::root() / "restart-clean";
  fs::create_directories(dir);
  const fs::path probe = dir / "probe";
  const fs::path replacement = dir / "replacement";
  const fs::path report = dir / "report";
  fs::copy_file(LUMENKILN_RESTART_PROBE, probe, fs::copy_options::overwrite_existing);
  fs::copy_file(LUMENKILN_RESTART_PROBE, replacement, fs::copy_options::overwrite_existing);

  const std::string command =
      "'" + probe.string() + "' '" + replacement.string() + "' report '" + report.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(report);
  std::string fds;
  std::string children;
  std::getline(in, fds);
  std::getline(in, children);
  EXPECT_EQ(fds, "fds 0 1 2");
  EXPECT_EQ(children, "children 0");
}

}  // namespace
}  // namespace lumenkiln::shell::gtk
