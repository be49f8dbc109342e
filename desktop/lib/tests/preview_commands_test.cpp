/*
 * Runs the preview commands (state, start, stop, open and copy) through command_dispatch against
 * the real preview manager of the fixture's state, with real folders and loopback connections.
 * Only the window, the opener and the clipboard are fakes. A typical test starts a preview, takes
 * its id, port or address from the JSON reply and feeds that into the next command. The refusals
 * are arranged so that several faults apply at once, which shows which check comes first. Starts
 * share update_gate with each other but not with an install, so many tests also check that the
 * share was given back.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/tests/command_fixture.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::desktop::testing {
namespace {

using namespace std::chrono_literals;

// Answers are compared as whole texts, so a changed code, message or field order fails a test.
constexpr const char* kBadPath = R"(reject {"code":"INVALID_FOLDER","message":"请输入本机目录的完整路径。"})";
constexpr const char* kNoFolder = R"(reject {"code":"INVALID_FOLDER","message":"目录不存在或无法读取，请重新选择。"})";
constexpr const char* kStartUpdateBusy =
    R"(reject {"code":"UPDATE_BUSY","message":"更新正在进行，请稍后再开启预览。"})";
constexpr const char* kStopNotFound = R"(reject {"code":"PREVIEW_NOT_FOUND","message":"预览已经停止，请刷新列表。"})";
constexpr const char* kAddressGone =
    R"(reject {"code":"PREVIEW_NOT_FOUND","message":"预览已停止或地址已变化，请刷新后重试。"})";
constexpr const char* kOk = R"(reply {"ok":true})";

// The JSON of a reply, without the "reply " in front.
boost::json::value reply_json(const std::string& answer) {
  // EXPECT does not stop the function: a rejection is reported with its text, and the JSON after
  // its first space is still parsed.
  EXPECT_EQ(answer.rfind("reply ", 0), 0U) << answer;
  return boost::json::parse(answer.substr(answer.find(' ') + 1));
}

std::string start_args(const std::string& path, const char* scope) {
  boost::json::object args;
  // Building the JSON through the library escapes quotes, backslashes and NUL bytes, which some of
  // the path cases contain.
  args["path"] = path;
  args["scope"] = scope;
  return boost::json::serialize(args);
}

class PreviewCommandsTest : public CommandTest {
 protected:
  // Starts a preview through the command and returns the reply's "preview".
  boost::json::object start_preview(const std::filesystem::path& folder, const char* scope = "local") {
    // A rejected start has no "preview" member, so at() throws and the test ends there as failed.
    return reply_json(call("preview_start", args(start_args(folder.string(), scope)))).at("preview").as_object();
  }
  std::string open_or_copy(const char* command, const std::string& id, const std::string& url) {
    boost::json::object a;
    a["id"] = id;
    a["url"] = url;
    return call(command, std::move(a));
  }

  static bool port_accepts(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    // With ec passed in, a refused connection is reported and not thrown, so false means that the
    // connection failed. The socket closes on return.
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    return !ec;
  }

  // TearDown stops the previews before the fixture's members are destroyed, so this object
  // outlives the previews that serve its folders.
  test_support::TempDir temp_;
};

TEST_F(PreviewCommandsTest, StateWithoutPreviews) {
  EXPECT_EQ(call("preview_state"), R"(reply {"previews":[],"version":"0.1.2","folderPickerAvailable":true})");
}

TEST_F(PreviewCommandsTest, StartAnswersTheNewPreview) {
  const auto folder = temp_.folder("站点 one");
  const auto preview = start_preview(folder);
  std::vector<std::string> keys;
  for (const auto& entry : preview) keys.emplace_back(entry.key());
  // A boost::json::object keeps insertion order, so this pins the order of the fields as well as
  // their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "path", "port", "urls", "scope", "startedAt"}));
  EXPECT_EQ(preview.at("id"), "preview-1");
  EXPECT_EQ(preview.at("name"), "站点 one");
  EXPECT_EQ(preview.at("path"), boost::json::value(folder.string()));
  EXPECT_EQ(preview.at("scope"), "local");
  const auto port = preview.at("port").to_number<std::uint16_t>();
  EXPECT_EQ(boost::json::serialize(preview.at("urls")), "[\"http://127.0.0.1:" + std::to_string(port) + "/\"]");
  // The server must already accept connections by the time the reply is in.
  EXPECT_TRUE(port_accepts(port));
  EXPECT_TRUE(gate_free());
}

TEST_F(PreviewCommandsTest, StateListsNewestFirst) {
  const auto first = start_preview(temp_.folder("a"));
  // The pause keeps the two start times apart, so that "newest first" has one right order.
  std::this_thread::sleep_for(2ms);
  const auto second = start_preview(temp_.folder("b"), "lan");
  EXPECT_EQ(call("preview_state"), "reply {\"previews\":[" + boost::json::serialize(second) + "," +
                                       boost::json::serialize(first) +
                                       "],\"version\":\"0.1.2\",\"folderPickerAvailable\":true}");
}

TEST_F(PreviewCommandsTest, SameFolderAnswersTheRunningPreviewOrAScopeConflict) {
  const auto folder = temp_.folder("site");
  std::filesystem::create_directory_symlink(folder, temp_.path() / "link");
  const auto first = start_preview(folder);
  // Other spellings of the same folder find the running preview.
  EXPECT_EQ(start_preview(folder.string() + "/"), first);
  EXPECT_EQ(start_preview(temp_.path() / "link"), first);
  EXPECT_EQ(call("preview_start", args(start_args(folder.string(), "lan"))),
            R"(reject {"code":"SCOPE_CONFLICT","message":"这个目录已在预览，请先停止后再更改访问范围。"})");
  // None of these took an id.
  EXPECT_EQ(start_preview(temp_.folder("other")).at("id"), "preview-2");
}

TEST_F(PreviewCommandsTest, PathRule) {
  const std::string longest = "/" + std::string(MAX_START_PATH_BYTES - 1, 'a');
  // The character added below takes three bytes in UTF-8. Starting from the one byte of "/", 5461
  // rounds add 16383, which gives exactly 16384 bytes in only 5462 characters. One more character
  // makes 16387 and breaks the limit.
  std::string chinese = "/";
  while (chinese.size() + 3 <= MAX_START_PATH_BYTES) chinese += "文";
  struct Case {
    std::string path;
    const char* answer;
  };
  // In the NUL case the explicit length 11 keeps the zero byte and the ten characters after it;
  // without a length the string would end before its first character.
  const Case cases[] = {
      // The limit counts bytes: these pass the rule and fail only in the core.
      {longest, kNoFolder},
      {chinese, kNoFolder},
      {longest + "a", kBadPath},
      {chinese + "文", kBadPath},
      {"/no/such/folder/anywhere", kNoFolder},
      // Not absolute on this platform.
      {"", kBadPath},
      {"relative/dir", kBadPath},
      {"./here", kBadPath},
      {"~/site", kBadPath},
      {"C:\\Users\\site", kBadPath},
      {"C:/Users/site", kBadPath},
      {"\\\\server\\share", kBadPath},
      // Nothing is trimmed.
      {" " + temp_.path().string(), kBadPath},
      // A NUL byte must not cut the path short to an existing folder.
      {temp_.path().string() + std::string("\0/elsewhere", 11), kNoFolder},
  };
  ASSERT_EQ(longest.size(), 16384U);
  // Above 16381 bytes, three more are sure to pass the limit, which the case with one extra
  // character relies on.
  ASSERT_GT(chinese.size(), 16381U);
  for (const auto& c : cases) {
    EXPECT_EQ(call("preview_start", args(start_args(c.path, "local"))), c.answer)
        << c.path.substr(0, 40) << " (" << c.path.size() << " bytes)";
    // A refused start must return its share as well, or an install could never take the gate
    // afterwards.
    EXPECT_TRUE(gate_free());
  }
  EXPECT_EQ(call("preview_state"), R"(reply {"previews":[],"version":"0.1.2","folderPickerAvailable":true})");
}

TEST_F(PreviewCommandsTest, FileIsNotAFolder) {
  const auto file = temp_.path() / "file.txt";
  { std::ofstream(file) << "x"; }
  EXPECT_EQ(call("preview_start", args(start_args(file.string(), "local"))), kNoFolder);
}

TEST_F(PreviewCommandsTest, UpdateInstallMakesStartBusyBeforeThePathIsLookedAt) {
  auto install = runtime::rwlock_try_write(*state_->update_gate);
  ASSERT_TRUE(install);
  // With the gate free, "relative" answers INVALID_FOLDER, so the busy answer shows that the gate
  // is tried before the path is checked.
  EXPECT_EQ(call("preview_start", args(start_args("relative", "local"))), kStartUpdateBusy);
  EXPECT_EQ(call("preview_start", args(start_args(temp_.path().string(), "local"))), kStartUpdateBusy);
  // The guard comes first, and the arguments before the guard.
  auto foreign = std::make_shared<FakeWindow>("main", std::string("https://example.com/"));
  EXPECT_EQ(call("preview_start", args(start_args("relative", "local")), foreign),
            R"(reject {"code":"FORBIDDEN","message":"此页面不能管理本机预览。"})");
  // Four faults apply at once here: a missing scope, a foreign page, a taken gate and a relative
  // path. The argument error wins, which completes the order of arguments, page, gate and path.
  EXPECT_EQ(call("preview_start", args(R"({"path":"relative"})"), foreign),
            "reject \"invalid args `scope` for command `preview_start`: missing required key scope\"");
  // Stop, open, copy and state do not touch the gate.
  EXPECT_EQ(call("preview_state"), R"(reply {"previews":[],"version":"0.1.2","folderPickerAvailable":true})");
  EXPECT_EQ(call("preview_stop", args(R"({"id":"preview-1"})")), kStopNotFound);
  install.reset();
  // The first id is still unused, so the refused starts took none.
  EXPECT_EQ(start_preview(temp_.path()).at("id"), "preview-1");
}

// The share of update_gate lasts through the core's folder check: while the
// check cannot run (the blocking pool is busy) no install could take the gate.
TEST_F(PreviewCommandsTest, StartHoldsTheGateShareThroughTheWholeCoreStart) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Every thread the pool may have, so the check waits in its queue.
  for (unsigned i = 0; i < runtime_.blocking_pool().max_threads(); ++i) {
    // Each task holds one pool thread until set_value() is called. The shared future is copied
    // into every task, so all of them wake from the one promise.
    boost::asio::post(runtime_.blocking_pool(), [released] { released.wait(); });
  }

  auto box = start("preview_start", args(start_args(temp_.path().string(), "local")));
  bool held = false;
  // start() does not wait for the command, so this gives it about one second to take its share.
  for (int i = 0; i < 1000 && !held; ++i) {
    held = !gate_free();
    if (!held) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(held);
  // A share that was dropped before the folder check had run would show as a free gate after this
  // pause.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(gate_free());
  EXPECT_FALSE(box->wait_answered(0ms));

  // This has to come before finish(): with the pool still blocked the call could not end, and the
  // wait would run to its ten second limit.
  release.set_value();
  const std::string answer = finish(box);
  EXPECT_EQ(answer.rfind(R"(reply {"preview":{"id":"preview-1")", 0), 0U) << answer;
  // Given back before the reply went out.
  EXPECT_TRUE(gate_free());
}

TEST_F(PreviewCommandsTest, StopAnswersOnceTheServerIsDown) {
  const auto preview = start_preview(temp_.path());
  const auto port = preview.at("port").to_number<std::uint16_t>();
  ASSERT_TRUE(port_accepts(port));
  EXPECT_EQ(call("preview_stop", args(R"({"id":"preview-1"})")), kOk);
  // Checked straight after the reply with no pause, so the port must be closed before the stop is
  // answered.
  EXPECT_FALSE(port_accepts(port));
  EXPECT_EQ(call("preview_stop", args(R"({"id":"preview-1"})")), kStopNotFound);
  EXPECT_EQ(call("preview_state"), R"(reply {"previews":[],"version":"0.1.2","folderPickerAvailable":true})");
  // Ids are not reused.
  EXPECT_EQ(start_preview(temp_.path()).at("id"), "preview-2");
}

TEST_F(PreviewCommandsTest, OpenAndCopyUseOnlyACurrentAddressOfThatPreview) {
  const auto a = start_preview(temp_.folder("a"));
  const auto b = start_preview(temp_.folder("b"));
  const std::string id_a(a.at("id").as_string());
  const std::string url_a(a.at("urls").as_array().at(0).as_string());
  const std::string url_b(b.at("urls").as_array().at(0).as_string());

  for (const char* command : {"preview_open", "preview_copy"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(open_or_copy(command, id_a, url_a), kOk);
    EXPECT_EQ(open_or_copy(command, id_a, url_b), kAddressGone);  // another preview's address
    EXPECT_EQ(open_or_copy(command, id_a, url_a.substr(0, url_a.size() - 1)), kAddressGone);  // no trailing "/"
    EXPECT_EQ(open_or_copy(command, id_a, url_a + " "), kAddressGone);
    EXPECT_EQ(open_or_copy(command, "PREVIEW-1", url_a), kAddressGone);  // ids compare exactly
    EXPECT_EQ(open_or_copy(command, "preview-9", url_a), kAddressGone);
    EXPECT_EQ(open_or_copy(command, "", url_a), kAddressGone);
  }
  // Of the seven calls per command only the first was valid, so each list holds one address. The
  // six refused ones never reached the opener or the clipboard.
  EXPECT_EQ(app_->opened_urls(), std::vector<std::string>{url_a});
  EXPECT_EQ(app_->clipboard_texts(), std::vector<std::string>{url_a});

  // Once stopped, its address is no longer current.
  EXPECT_EQ(call("preview_stop", args(R"({"id":"preview-1"})")), kOk);
  EXPECT_EQ(open_or_copy("preview_open", id_a, url_a), kAddressGone);
  EXPECT_EQ(app_->opened_urls().size(), 1U);
}

TEST_F(PreviewCommandsTest, LanPreviewOffersEveryCurrentAddress) {
  const auto preview = start_preview(temp_.path(), "lan");
  const auto& urls = preview.at("urls").as_array();
  // This must be an ASSERT, because back() below needs a non-empty array.
  ASSERT_FALSE(urls.empty());
  const std::string loopback = "http://127.0.0.1:" + std::to_string(preview.at("port").to_number<int>()) + "/";
  // A preview started for the LAN still offers its loopback address, and lists it last.
  EXPECT_EQ(urls.back().as_string(), loopback);
  for (const auto& url : urls) EXPECT_EQ(open_or_copy("preview_copy", "preview-1", std::string(url.as_string())), kOk);
}

TEST_F(PreviewCommandsTest, FacilityFailuresHaveTheirOwnCodes) {
  const auto preview = start_preview(temp_.path());
  const std::string url(preview.at("urls").as_array().at(0).as_string());
  // The preview is running and the address is current, so the failures below can only come from
  // the opener and the clipboard.
  app_->set_open_url_result(false);
  app_->set_clipboard_result(false);
  EXPECT_EQ(open_or_copy("preview_open", "preview-1", url),
            R"(reject {"code":"BROWSER_UNAVAILABLE","message":"无法打开系统浏览器，请复制地址后手动打开。"})");
  EXPECT_EQ(open_or_copy("preview_copy", "preview-1", url),
            R"(reject {"code":"CLIPBOARD_UNAVAILABLE","message":"无法复制地址，请选中地址手动复制。"})");
}

TEST_F(PreviewCommandsTest, UnforeseenFailureIsStillAnsweredOnce) {
  const auto preview = start_preview(temp_.path());
  // The opener now throws where it would otherwise return false. The answer is then a bare string
  // that names the command and leaves out the exception's text, and call() also checks that it is
  // the only answer.
  app_->set_open_url_throws(true);
  EXPECT_EQ(open_or_copy("preview_open", "preview-1", std::string(preview.at("urls").as_array().at(0).as_string())),
            R"(reject "command preview_open failed")");
}

TEST_F(PreviewCommandsTest, AfterStopAllStartsAnswerTheCoresServerStopped) {
  start_preview(temp_.folder("a"));
  // Waiting here makes sure that the stop is complete before the next start. TearDown calls
  // stop_all() once more, so a repeated call has to work.
  runtime::wait_on_future(runtime_.executor(), state_->preview_manager.stop_all());
  EXPECT_EQ(call("preview_start", args(start_args(temp_.folder("b").string(), "local"))),
            R"(reject {"code":"SERVER_STOPPED","message":"预览服务已停止，请重启应用后重试。"})");
  // A missing folder is still reported as such, so the folder is checked before the stopped state
  // is.
  EXPECT_EQ(call("preview_start", args(start_args("/no/such/folder/anywhere", "local"))), kNoFolder);
  EXPECT_EQ(call("preview_stop", args(R"({"id":"preview-1"})")), kStopNotFound);
  EXPECT_EQ(call("preview_state"), R"(reply {"previews":[],"version":"0.1.2","folderPickerAvailable":true})");
  EXPECT_TRUE(gate_free());
}

TEST_F(PreviewCommandsTest, ConcurrentStartsOfOneFolderMakeOnePreview) {
  std::vector<std::shared_ptr<AnswerBox>> boxes;
  // All eight calls are dispatched before the first is waited for, so they can overlap. The same
  // id in each reply means that one start made the preview and the others were given it.
  for (int i = 0; i < 8; ++i) boxes.push_back(start("preview_start", args(start_args(temp_.path().string(), "local"))));
  for (const auto& box : boxes) {
    const auto answer = finish(box);
    EXPECT_EQ(reply_json(answer).at("preview").at("id"), "preview-1") << answer;
  }
  EXPECT_TRUE(gate_free());
}

}  // namespace
}  // namespace lumenkiln::desktop::testing
