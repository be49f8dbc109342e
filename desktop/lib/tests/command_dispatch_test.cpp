/*
 * Sends calls through command_dispatch against a fake shell and compares the answers as text, key
 * order and message wording included. One table of nine well-formed calls is replayed in a fresh
 * application, from foreign callers, during an exit and during an install. The other tests pin
 * down which names are taken, what is answered before dispatch returns, and the order of the
 * checks: the shell's arguments, the page's arguments, the guard, then the body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/lib/tests/command_fixture.hpp"

namespace lumenkiln::desktop::testing {
namespace {

constexpr const char* kForbidden = R"(reject {"code":"FORBIDDEN","message":"此页面不能管理本机预览。"})";
constexpr const char* kExiting = R"(reject {"code":"SERVER_STOPPED","message":"应用正在退出，请稍后重新打开。"})";
constexpr const char* kIdleStatus =
    R"(reply {"phase":"idle","currentVersion":"0.1.2","version":null,"notes":null,)"
    R"("downloaded":0,"total":null,"message":null})";

// One well-formed call of each of the nine commands, and what it answers in
// a fresh application whose guard lets it through.
struct NamedCall {
  const char* name;
  const char* args;
  // Often a rejection raised by the command's own body. That is enough here: such a text can only
  // appear once the arguments were decoded and the guard was passed.
  const char* admitted;
};
// Keep update_state ahead of update_check and update_install: it expects the untouched idle
// record, while their answers are in phase error. The null path of preview_pick_folder is the
// reply for a cancelled dialog.
const NamedCall kNineCommands[] = {
    {"preview_state", "{}", R"(reply {"previews":[],"version":"0.1.2","folderPickerAvailable":true})"},
    {"preview_pick_folder", "{}", R"(reply {"path":null})"},
    {"preview_start", R"({"path":"/no/such/folder/anywhere","scope":"local"})",
     R"(reject {"code":"INVALID_FOLDER","message":"目录不存在或无法读取，请重新选择。"})"},
    {"preview_stop", R"({"id":"preview-1"})",
     R"(reject {"code":"PREVIEW_NOT_FOUND","message":"预览已经停止，请刷新列表。"})"},
    {"preview_open", R"({"id":"preview-1","url":"http://127.0.0.1:1/"})",
     R"(reject {"code":"PREVIEW_NOT_FOUND","message":"预览已停止或地址已变化，请刷新后重试。"})"},
    {"preview_copy", R"({"id":"preview-1","url":"http://127.0.0.1:1/"})",
     R"(reject {"code":"PREVIEW_NOT_FOUND","message":"预览已停止或地址已变化，请刷新后重试。"})"},
    {"update_state", "{}", kIdleStatus},
    // The fake shell's updater has no signing key.
    {"update_check", "{}",
     R"(reply {"phase":"error","currentVersion":"0.1.2","version":null,"notes":null,"downloaded":0,)"
     R"("total":null,"message":"无法读取更新配置，请重新安装正式版本。"})"},
    {"update_install", "{}",
     R"(reply {"phase":"error","currentVersion":"0.1.2","version":null,"notes":null,"downloaded":0,)"
     R"("total":null,"message":"请先检查更新，再安装可用的新版本。"})"},
};

// The tests count on a fresh application each, since several of them leave an exit or an install
// begun; gtest constructs a new fixture object for every test.
class DispatchTest : public CommandTest {};

TEST_F(DispatchTest, NineCommandsAnswerOnceThroughTheGuard) {
  for (const auto& c : kNineCommands) {
    EXPECT_EQ(call(c.name, args(c.args)), c.admitted) << c.name;
    EXPECT_TRUE(taken_) << c.name;
  }
  // Open and copy were both refused for an id that is not running, so neither the opener nor the
  // clipboard may have been reached.
  EXPECT_TRUE(app_->opened_urls().empty());
  EXPECT_TRUE(app_->clipboard_texts().empty());
}

TEST_F(DispatchTest, OtherNamesAreLeftToTheShell) {
  // The last name is built with an explicit length: 13 characters, a NUL and an "x" make 15. A
  // comparison that stopped at the NUL would take it for preview_state. The others differ by case,
  // a space, or a missing or extra letter, or are no command at all.
  const std::string names[] = {"Preview_State",  "PREVIEW_STATE", "preview_stat", "preview_state ",
                               " preview_state", "preview_states", "update",      "",
                               "plugin:dialog|open", std::string("preview_state\0x", 15)};
  for (const auto& name : names) {
    auto box = start(name);
    EXPECT_FALSE(taken_) << name;
    EXPECT_TRUE(box->released()) << name;
    EXPECT_TRUE(box->answers().empty()) << name;
  }
}

TEST_F(DispatchTest, UpdateStateIsAnsweredBeforeDispatchReturns) {
  // A version unlike the 0.1.2 of the other tests, set just before the call, shows that the reply
  // is read from the update manager's record at that moment.
  state_->update_manager.set_current_version("0.1.2-test");
  auto box = start("update_state");
  EXPECT_TRUE(taken_);
  // Read straight after start, with no wait in between: moving update_state to a detached task
  // would turn this into a race.
  EXPECT_EQ(box->answers(), std::vector<std::string>{
                                R"(reply {"phase":"idle","currentVersion":"0.1.2-test","version":null,"notes":null,)"
                                R"("downloaded":0,"total":null,"message":null})"});
  EXPECT_TRUE(box->released());
}

TEST_F(DispatchTest, UpdateCommandsAnswerTheRecordUnchangedWhileOneRuns) {
  // Seeds an error record whose message differs from the one update_check ends with in this
  // fixture, so an unchanged answer shows that the check did not run.
  const UpdateStatus failed = state_->update_manager.fail_update("请先检查更新，再安装可用的新版本。");
  const std::string expected =
      R"(reply {"phase":"error","currentVersion":"0.1.2","version":null,"notes":null,"downloaded":0,)"
      R"("total":null,"message":"请先检查更新，再安装可用的新版本。"})";
  {
    // Held as a running check or install holds it.
    auto running = runtime::semaphore_try_acquire(*state_->update_manager.update_permit);
    ASSERT_TRUE(running);
    EXPECT_EQ(call("update_check"), expected);
    EXPECT_EQ(call("update_install"), expected);
    // The stored record must be unchanged as well, not just the two replies.
    EXPECT_EQ(state_->update_manager.snapshot(), failed);
  }
  // The holder's permit came back when its block ended; a count of one shows that neither refused
  // command kept it.
  EXPECT_EQ(state_->update_manager.update_permit->available(), 1U);
}

TEST_F(DispatchTest, ForeignCallersAreForbiddenForEveryCommand) {
  // The first caller has the right page under another label. The rest have the right label with a
  // foreign or unreadable URL, so each half of the guard has to refuse by itself.
  const std::shared_ptr<FakeWindow> callers[] = {
      std::make_shared<FakeWindow>("other", std::string(kPageUrl)),
      std::make_shared<FakeWindow>("main", std::string("https://example.com/")),
      std::make_shared<FakeWindow>("main", std::string("lumenkiln://user@localhost/")),
      std::make_shared<FakeWindow>("main", std::string("http://lumenkiln.localhost:8080/")),
      // Another engine's spelling of a page origin: not this shell's.
      std::make_shared<FakeWindow>("main", std::string("https://lumenkiln.localhost/")),
      // The URL cannot be read.
      std::make_shared<FakeWindow>("main", std::nullopt),
  };
  for (const auto& caller : callers) {
    for (const auto& c : kNineCommands) {
      // Six callers times nine commands make 54 calls. The arguments have to be well formed,
      // because a bad one would be rejected before the guard and hide its answer.
      EXPECT_EQ(call(c.name, args(c.args), caller), kForbidden)
          << c.name << " from " << caller->label() << " " << caller->current_url().value_or("(none)");
    }
  }
  // preview_pick_folder was among the commands of every round, so a count of zero shows that the
  // guard stopped it before its body.
  EXPECT_EQ(app_->dialogs_shown(), 0);
}

TEST_F(DispatchTest, EveryCommandIsRefusedWhileExiting) {
  // Asserted, because without a begun exit the table would get its ordinary answers and every
  // check below would mislead.
  ASSERT_TRUE(state_->lifecycle.try_begin_exit());
  for (const auto& c : kNineCommands) EXPECT_EQ(call(c.name, args(c.args)), kExiting) << c.name;
  // An exit has two stages, begun and approved; the refusal must hold in both.
  state_->lifecycle.approve_exit();
  for (const auto& c : kNineCommands) EXPECT_EQ(call(c.name, args(c.args)), kExiting) << c.name;
  EXPECT_EQ(app_->dialogs_shown(), 0);
  // A foreign page is told FORBIDDEN first.
  auto foreign = std::make_shared<FakeWindow>("main", std::string("https://example.com/"));
  EXPECT_EQ(call("preview_state", {}, foreign), kForbidden);
}

TEST_F(DispatchTest, EveryCommandPassesTheGuardDuringAnInstall) {
  // Only the lifecycle is marked here and update_gate stays free. That is why preview_start and
  // preview_pick_folder give their usual answers and not UPDATE_BUSY, which comes from the gate
  // and not from the guard.
  ASSERT_TRUE(state_->lifecycle.try_begin_install());
  for (const auto& c : kNineCommands) EXPECT_EQ(call(c.name, args(c.args)), c.admitted) << c.name;
}

TEST_F(DispatchTest, BadArgumentsAreRefusedBeforeTheCommandRuns) {
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  };
  // An absent key and an explicit null are different errors: null counts as present but of the
  // wrong type. An absent scope gets the shell's missing-key wording, not the "missing field" text
  // of parse_scope_argument.
  const Case cases[] = {
      {"preview_start", R"({"scope":"local"})",
       "reject \"invalid args `path` for command `preview_start`: missing required key path\""},
      {"preview_start", R"({"path":7,"scope":"local"})",
       "reject \"invalid args `path` for command `preview_start`: invalid type: number, expected a string\""},
      {"preview_start", R"({"path":null,"scope":"local"})",
       "reject \"invalid args `path` for command `preview_start`: invalid type: null, expected a string\""},
      // path is read before scope.
      {"preview_start", R"({})",
       "reject \"invalid args `path` for command `preview_start`: missing required key path\""},
      {"preview_start", R"({"path":"/tmp"})",
       "reject \"invalid args `scope` for command `preview_start`: missing required key scope\""},
      {"preview_stop", R"({})", "reject \"invalid args `id` for command `preview_stop`: missing required key id\""},
      {"preview_stop", R"({"id":["preview-1"]})",
       "reject \"invalid args `id` for command `preview_stop`: invalid type: array, expected a string\""},
      {"preview_open", R"({"url":"http://127.0.0.1:1/"})",
       "reject \"invalid args `id` for command `preview_open`: missing required key id\""},
      {"preview_open", R"({"id":"preview-1"})",
       "reject \"invalid args `url` for command `preview_open`: missing required key url\""},
      {"preview_copy", R"({"id":"preview-1","url":{}})",
       "reject \"invalid args `url` for command `preview_copy`: invalid type: object, expected a string\""},
      {"preview_copy", R"({"id":true,"url":"x"})",
       "reject \"invalid args `id` for command `preview_copy`: invalid type: boolean, expected a string\""},
  };
  const std::shared_ptr<FakeWindow> callers[] = {
      main_,
      // The arguments are decoded before the guard runs.
      std::make_shared<FakeWindow>("other", std::string("https://example.com/")),
  };
  for (const auto& caller : callers) {
    for (const auto& c : cases) EXPECT_EQ(call(c.name, args(c.args), caller), c.answer) << c.name << " " << c.args;
  }
  // A third pass over the table, now with the exit begun. The texts stay the same, so
  // SERVER_STOPPED does not overtake an argument error any more than FORBIDDEN does.
  ASSERT_TRUE(state_->lifecycle.try_begin_exit());
  for (const auto& c : cases) EXPECT_EQ(call(c.name, args(c.args)), c.answer) << c.name << " " << c.args;
}

TEST_F(DispatchTest, TheShellsOwnArgumentsAreReadBeforeThePagesAndTheGuard) {
  // Page arguments that are all missing, from a foreign page of an exiting
  // application: only the absent window or handle is reported.
  ASSERT_TRUE(state_->lifecycle.try_begin_exit());
  // Wrong in both label and URL, so the guard would refuse it even without the exit; any guard
  // code in an answer below would mean that the guard ran too early.
  const auto foreign = std::make_shared<FakeWindow>("other", std::string("https://example.com/"));
  for (const auto& c : kNineCommands) {
    const std::string name = c.name;
    struct Case {
      std::shared_ptr<shell::Window> window;
      std::shared_ptr<shell::AppHandle> app;
      std::string answer;
    };
    const Case cases[] = {
        {nullptr, app_,
         "reject \"invalid args `window` for command `" + name + "`: the calling window is not available\""},
        // The window is read first.
        {nullptr, nullptr,
         "reject \"invalid args `window` for command `" + name + "`: the calling window is not available\""},
        {foreign, nullptr,
         "reject \"invalid args `app` for command `" + name + "`: the application handle is not available\""},
    };
    for (const auto& k : cases) {
      auto box = std::make_shared<AnswerBox>();
      // The invocation is built directly so that its window and handle can be null. Even a call
      // that cannot run counts as taken, since its name is known.
      EXPECT_TRUE(command_dispatch(std::make_shared<FakeInvocation>(name, args("{}"), k.window, k.app, box)));
      // Answered before dispatch returns, by every command.
      EXPECT_TRUE(box->released()) << name;
      EXPECT_EQ(box->answers(), std::vector<std::string>{k.answer}) << name;
    }
  }
}

TEST_F(DispatchTest, ScopeOutsideTheEnumerationIsAnArgumentError) {
  // Near misses of each form: wrong case, a trailing space, an empty name, other JSON kinds, a
  // known name with a value that is not null, and an object with two keys.
  const char* bad_scopes[] = {R"("LAN")", R"("local ")", R"("")", "1", "null", R"({"lan":1})", R"({"lan":null,"local":null})",
                              R"(["lan"])"};
  const std::string prefix = "reject \"invalid args `scope` for command `preview_start`: ";
  for (const char* scope : bad_scopes) {
    const std::string answer = call("preview_start", args(std::string(R"({"path":"/tmp","scope":)") + scope + "}"));
    // Only the common beginning is compared, because the rest depends on the value: 1 is reported
    // as an invalid type, "LAN" as an unknown variant.
    EXPECT_EQ(answer.substr(0, prefix.size()), prefix) << scope << ": " << answer;
  }
  // The enumeration's generic object form is accepted like the string.
  EXPECT_EQ(call("preview_start", args(R"({"path":"/no/such/folder/anywhere","scope":{"lan":null}})")),
            R"(reject {"code":"INVALID_FOLDER","message":"目录不存在或无法读取，请重新选择。"})");
}

TEST_F(DispatchTest, ExtraArgumentsAreIgnored) {
  // preview_state declares no page arguments, so the reply must equal the one for an empty object.
  EXPECT_EQ(call("preview_state", args(R"({"unexpected":1})")),
            R"(reply {"previews":[],"version":"0.1.2","folderPickerAvailable":true})");
}

}  // namespace
}  // namespace lumenkiln::desktop::testing
