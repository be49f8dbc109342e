/*
 * Runs the update_install command against a scripted update server and checks the reply, status
 * record, lifecycle, executable on disk, and release of the gate and permit. Most tests call
 * find_update to make an update pending, put a scripted answer at kReleasePath, then install.
 * Tests that must act during the download start the command, wait on a ServerPause, change
 * something, release the server and finish the command. The last test calls the download callbacks
 * directly on the record.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "desktop/lib/tests/update_fixture.hpp"
#include "desktop/lib/updater/download_progress.hpp"
#include "desktop/lib/updater/install_holds.hpp"
#include "runtime/async_semaphore.hpp"
#include "runtime/wait_on_future.hpp"

namespace lumenkiln::desktop::testing {
namespace {

using updater_testing::redirect_response;
using updater_testing::ScriptedResponse;
using State = AppLifecycle::State;

// The texts are written out here instead of being shared with the updater, so a change of wording
// on either side fails a test.
constexpr const char* kGateMessage = "目录操作正在进行，请完成后重试更新。";
constexpr const char* kExitingMessage = "应用正在退出，请重新打开后再更新。";
constexpr const char* kPreviewsMessage = "请先停止所有预览，再重试更新。";
constexpr const char* kNoUpdateMessage = "请先检查更新，再安装可用的新版本。";
constexpr const char* kVerifyingMessage = "正在验证更新文件…";
constexpr const char* kDownloadMessage = "下载或签名验证失败，更新尚未安装，请重试。";
constexpr const char* kInstallingMessage = "更新已验证，正在安装…";
constexpr const char* kInstallFailedMessage = "安装失败。预览服务已停止，请重启应用后重试更新。";
constexpr const char* kNotPossibleMessage = "无法替换当前的程序文件，更新尚未安装，预览服务未受影响。";
// The whole reply text as call() returns it, so the outcome, the code and the message are compared
// in one go.
constexpr const char* kStartUpdateBusy =
    R"(reject {"code":"UPDATE_BUSY","message":"更新正在进行，请稍后再开启预览。"})";
constexpr const char* kRegistryClosed =
    R"(reject {"code":"SERVER_STOPPED","message":"预览服务已停止，请重启应用后重试。"})";

class UpdateInstallTest : public UpdateTest {
 protected:
  // Compared with exactly 1, so a permit still held (0) and a count that has grown past one both
  // fail.
  bool permit_free() const { return state_->update_manager.update_permit->available() == 1; }

  // `where` names the table row or step in the failure output, because the same check runs many
  // times in one test.
  static void expect_error(const boost::json::object& status, const char* message, const std::string& where = "") {
    EXPECT_EQ(text_of(status, "phase"), "error") << where;
    EXPECT_EQ(text_of(status, "message"), message) << where;
  }

  // Goes through the command, so the gate and the caller guard take part; registry_open calls the
  // manager directly instead.
  std::string stop_preview(const std::string& id) {
    boost::json::object a;
    a["id"] = id;
    return call("preview_stop", std::move(a));
  }

  // Whether a preview can still start, asked of the core itself so that it
  // works in every lifecycle state.
  bool registry_open() {
    // The counter gives each probe a folder name of its own, so the helper can be called
    // repeatedly in one test.
    auto folder = temp_.make_folder("probe-" + std::to_string(folders_++));
    auto started = runtime::wait_on_future(runtime_.executor(),
                                           state_->preview_manager.start(folder, preview::Scope::Local));
    if (!started) return false;
    // The probe must not stay running: the next install in the same test would be refused with
    // kPreviewsMessage.
    runtime::wait_on_future(runtime_.executor(), state_->preview_manager.stop(started->id));
    return true;
  }
};

TEST_F(UpdateInstallTest, RefusalsComeInOrderAndReleaseWhatTheyTook) {
  // Every obstacle at once (nothing has been checked, so nothing is
  // pending), then removed one at a time.
  const std::string preview_id = start_preview();
  ASSERT_FALSE(preview_id.empty());
  app_->script_dialog(DialogScript::Hold);
  auto picker = start("preview_pick_folder");
  // The picker runs concurrently with the test, and the status argument is ignored. Without this
  // wait the dialog might not be open yet when the gate refusal is tested.
  ASSERT_TRUE(wait_for_status([&](const UpdateStatus&) { return app_->has_held_dialog(); }));
  auto permit = runtime::semaphore_try_acquire(*state_->update_manager.update_permit);
  ASSERT_TRUE(permit);

  // A check or an install holds the permit: the record as it stands.
  const std::string before = snapshot_json();
  EXPECT_EQ(boost::json::serialize(install()), before);
  // The refusal must not write to the record, since that would overwrite the progress of whichever
  // check or install owns the permit.
  EXPECT_EQ(snapshot_json(), before);

  // The open folder dialog holds the gate shared.
  permit.reset();
  expect_error(install(), kGateMessage, "open picker");
  // The permit is taken before the gate is tried, so a refusal at the gate has to give it back.
  EXPECT_TRUE(permit_free());
  app_->finish_held_dialog(std::nullopt);
  EXPECT_EQ(finish(picker), R"(reply {"path":null})");
  // The dialog's thread gives the share back after the answer has gone.
  app_->join_dialog_threads();
  ASSERT_TRUE(gate_free());

  // So does a preview start until its folder check is over.
  {
    // Takes the place of a preview start's shared hold. It ends with this block, so the next
    // install gets past the gate.
    auto starting = runtime::rwlock_try_read(*state_->update_gate);
    expect_error(install(), kGateMessage, "start in progress");
    EXPECT_TRUE(permit_free());
  }

  // A running preview comes before the missing update.
  expect_error(install(), kPreviewsMessage);
  // From here on a refusal happens with both holds already taken, so both have to come back.
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(permit_free());

  EXPECT_EQ(stop_preview(preview_id), R"(reply {"ok":true})");
  expect_error(install(), kNoUpdateMessage);
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(permit_free());
}

TEST_F(UpdateInstallTest, AnExitingApplicationIsRefusedBeforeThePreviewTest) {
  // The caller guard refuses every command once the application exits, so
  // the holds are taken directly, as the install takes them after the guard.
  for (State lifecycle : {State::Exiting, State::ExitApproved}) {
    // Each round has its own DesktopState, so an exit begun in one round does not carry over into
    // the next or into the fixture's state.
    DesktopState state(runtime_);
    ASSERT_TRUE(state.lifecycle.try_begin_exit());
    if (lifecycle == State::ExitApproved) state.lifecycle.approve_exit();
    auto folder = temp_.make_folder("exiting-" + std::to_string(static_cast<int>(lifecycle)));
    // With a preview running as well, two refusals apply at once; getting the exit message shows
    // which test comes first.
    ASSERT_TRUE(runtime::wait_on_future(runtime_.executor(), state.preview_manager.start(folder, preview::Scope::Local)));

    auto acquired = runtime::wait_on_future(runtime_.executor(), acquire_install_holds(state));
    ASSERT_FALSE(acquired);
    EXPECT_EQ(acquired.error().phase, UpdatePhase::Error);
    EXPECT_EQ(acquired.error().message, kExitingMessage);
    // The write guard can only be had when nobody holds the gate, shared or exclusive. It is a
    // temporary and is dropped at the end of the statement.
    EXPECT_TRUE(runtime::rwlock_try_write(*state.update_gate));
    EXPECT_EQ(state.update_manager.update_permit->available(), 1U);
    runtime::wait_on_future(runtime_.executor(), state.preview_manager.stop_all());
  }
}

TEST_F(UpdateInstallTest, ACheckThatFindsNothingLeavesNothingToInstall) {
  find_update();
  // The first check left an update pending. The second drops it while resetting the record and, on
  // a 204, puts none back, so the install finds nothing.
  serve_json(kEndpointPath, "", 204);
  EXPECT_EQ(text_of(check(), "phase"), "upToDate");
  expect_error(install(), kNoUpdateMessage);
}

TEST_F(UpdateInstallTest, ProgressWhileDownloadingThenTheNewExecutableAndARestart) {
  find_update();
  ServerPause pause;
  ScriptedResponse slow = release_response();
  const std::size_t half = release_.size() / 2;
  // The server sends half the file and then waits for release(), which makes the figures in the
  // middle of the download predictable.
  pause.apply(slow, half);
  serve(kReleasePath, slow);
  State at_restart = State::Running;
  // Records the lifecycle at the moment of the restart request; looking only after the install has
  // ended could not tell whether the exit was approved before or after it.
  app_->set_restart_hook([&] { at_restart = state_->lifecycle.load(); });

  auto installing = start("update_install");
  ASSERT_TRUE(pause.wait_reached());
  // wait_reached only tells how far the server has got. The client counts the bytes a little
  // later, so the record has to be waited for separately.
  ASSERT_TRUE(wait_for_status([&](const UpdateStatus& s) { return s.downloaded == half; }))
      << snapshot_json();
  auto during = reply_object(call("update_state"));
  EXPECT_EQ(text_of(during, "phase"), "downloading");
  EXPECT_EQ(number_of(during, "total"), release_.size());
  // No message while bytes arrive; the verifying text is set only once the whole body is in.
  EXPECT_EQ(text_of(during, "message"), std::nullopt);
  EXPECT_EQ(text_of(during, "version"), "0.2.0");
  // The install holds the permit and the gate for its whole run.
  EXPECT_EQ(reply_object(call("update_install")), during);
  EXPECT_EQ(reply_object(call("update_check")), during);
  boost::json::object a;
  a["path"] = temp_.make_folder("blocked").string();
  a["scope"] = "local";
  // Refused because the install holds the gate exclusively, so no preview can start through the
  // command during the download.
  EXPECT_EQ(call("preview_start", std::move(a)), kStartUpdateBusy);

  pause.release();
  auto done = reply_object(finish(installing));
  EXPECT_EQ(text_of(done, "phase"), "installing");
  EXPECT_EQ(text_of(done, "message"), kInstallingMessage);
  EXPECT_EQ(number_of(done, "downloaded"), release_.size());
  EXPECT_EQ(number_of(done, "total"), release_.size());
  EXPECT_EQ(text_of(done, "version"), "0.2.0");

  EXPECT_EQ(read_file(executable_), release_);
  EXPECT_EQ(app_->restart_requests(), 1);
  EXPECT_EQ(at_restart, State::ExitApproved);
  EXPECT_EQ(state_->lifecycle.load(), State::ExitApproved);
  // A successful install leaves the preview registry closed; previews come back only with the
  // restarted application.
  EXPECT_FALSE(registry_open());
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(permit_free());
  auto request = server_.requests().back();
  EXPECT_EQ(request.target, kReleasePath);
  EXPECT_EQ(request.headers["accept"], "application/octet-stream");
}

TEST_F(UpdateInstallTest, AReleaseAddressWithAnEmptyUserInfoIsFetchedWithoutCredentials) {
  const std::string host(trusted_update_host);
  for (const char* prefix : {"https://@", "https://:@"}) {
    serve_json(kEndpointPath, manifest("0.2.0", prefix + host + std::string(kReleasePath), sign(release_)));
    ASSERT_EQ(text_of(check(), "phase"), "available") << prefix;
    // The parser drops the empty user-info, so the pending address is the plain one, with neither
    // "@" nor ":@" left in it.
    EXPECT_EQ(state_->update_manager.lock_status()->pending_update->download_url().buffer(),
              on_update_host(kReleasePath))
        << prefix;
  }
  serve(kReleasePath, release_response());
  EXPECT_EQ(text_of(install(), "phase"), "installing");
  auto requests = server_.requests();
  ASSERT_EQ(requests.back().target, kReleasePath);
  // Covers the manifest requests as well as the download, since all of them are in the server's
  // list.
  for (const auto& request : requests) EXPECT_FALSE(request.headers.contains("authorization")) << request.target;
}

// How the response frames the release file, and the total it gives.
struct FramingCase {
  // Becomes the suffix of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  ScriptedResponse::Framing framing;
  std::optional<std::string> content_length;  // sent as written, with N standing for the file's size
  // Whether the status should give the file's size as its total, or null.
  bool total_known;
};

class UpdateInstallFramingTest : public UpdateInstallTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(UpdateInstallFramingTest, TheTotalIsTheAnnouncedPlainLength) {
  const FramingCase& c = GetParam();
  find_update();
  ScriptedResponse r = release_response();
  r.framing = c.framing;
  if (c.content_length) {
    std::string value = *c.content_length;
    // For a file of 1000 bytes "+N" is sent as "+1000" and "Nx" as "1000x"; a value without N goes
    // out unchanged.
    if (auto at = value.find('N'); at != std::string::npos) value.replace(at, 1, std::to_string(release_.size()));
    r.headers.emplace_back("Content-Length", value);
  }
  serve(kReleasePath, r);
  auto done = install();
  EXPECT_EQ(text_of(done, "phase"), "installing");
  EXPECT_EQ(number_of(done, "downloaded"), release_.size());
  // An unknown total is null and does not stop the install: the byte count above is complete in
  // every case.
  EXPECT_EQ(number_of(done, "total"), c.total_known ? std::optional<std::uint64_t>(release_.size()) : std::nullopt);
}

// A leading plus sign still gives a total, while trailing letters do not. The last value is larger
// than 2^64 - 1 (18446744073709551615), so it cannot be held and counts as unknown; that body ends
// when the connection closes.
INSTANTIATE_TEST_SUITE_P(
    Framings, UpdateInstallFramingTest,
    ::testing::Values(FramingCase{"Length", ScriptedResponse::Framing::AsGiven, "N", true},
                      FramingCase{"PlusSign", ScriptedResponse::Framing::AsGiven, "+N", true},
                      FramingCase{"Chunked", ScriptedResponse::Framing::Chunked, std::nullopt, false},
                      FramingCase{"UntilClose", ScriptedResponse::Framing::CloseDelimited, std::nullopt, false},
                      // The transfer itself still reads the digits in front.
                      FramingCase{"NotOnlyDigits", ScriptedResponse::Framing::AsGiven, "Nx", false},
                      FramingCase{"Beyond64Bits", ScriptedResponse::Framing::CloseDelimited,
                                  "99999999999999999999999", false}),
    [](const ::testing::TestParamInfo<FramingCase>& row) { return std::string(row.param.name); });

TEST_F(UpdateInstallTest, DownloadFailuresKeepTheFiguresAndLeaveThePreviewsAlone) {
  const std::uint64_t size = release_.size();
  struct Row {
    const char* name;
    std::string signature;
    ScriptedResponse response;
    bool whole_file;  // the whole file arrived before the failure
  };
  ScriptedResponse cut = release_response();
  // The connection ends after half the body although the full length was announced, which is why
  // the total is known in this row.
  cut.cut_after = release_.size() / 2;
  ScriptedResponse missing;
  missing.status = 404;
  missing.body = "no such file";
  ScriptedResponse huge = release_response();
  huge.framing = ScriptedResponse::Framing::AsGiven;
  // Only the header is one byte over the limit; the body is still the ordinary release file.
  huge.headers.emplace_back("Content-Length", std::to_string(shell::updater::MAX_RELEASE_BYTES + 1));
  // The first three rows download completely and fail at the signature: it covers other bytes,
  // names 0.1.9 while 0.2.0 is offered, or names no version. A correct signature over the file is
  // therefore not enough; its version has to match too. The other rows fail during the transfer or
  // before it.
  Row rows[] = {
      {"signature over other bytes", sign(release_ + "x"), release_response(), true},
      {"signed as another version", sign(release_, "timestamp:1\tversion:0.1.9"), release_response(), true},
      {"signed without a version", sign(release_, "timestamp:1\tfile:lumenkiln"), release_response(), true},
      {"cut halfway", sign(release_), cut, false},
      {"not found", sign(release_), missing, false},
      // Refused at its announced length, before any byte is counted.
      {"longer than the limit", sign(release_), huge, false},
      {"redirect to another host", sign(release_),
       redirect_response(302, "https://" + std::string(kOtherHost) + std::string(kReleasePath)), false},
  };
  for (const auto& row : rows) {
    // All rows share one application state, so each begins with a new check, which clears the
    // figures and the error of the row before.
    find_update(row.signature);
    serve(kReleasePath, row.response);
    auto status = install();
    expect_error(status, kDownloadMessage, row.name);
    EXPECT_EQ(text_of(status, "version"), "0.2.0") << row.name;
    if (row.whole_file) {
      EXPECT_EQ(number_of(status, "downloaded"), size) << row.name;
      EXPECT_EQ(number_of(status, "total"), size) << row.name;
    } else if (row.response.cut_after) {
      // How much of the half arrives before the cut is not fixed, so only a range is tested. The
      // lower bound also catches a missing figure, because an empty optional compares less than
      // any number and would pass the upper bound.
      EXPECT_GT(number_of(status, "downloaded"), 0U) << row.name;
      EXPECT_LE(number_of(status, "downloaded"), *row.response.cut_after) << row.name;
      EXPECT_EQ(number_of(status, "total"), size) << row.name;
    } else {
      EXPECT_EQ(number_of(status, "downloaded"), 0U) << row.name;
      EXPECT_EQ(number_of(status, "total"), std::nullopt) << row.name;
    }
    EXPECT_EQ(state_->lifecycle.load(), State::Running) << row.name;
    EXPECT_TRUE(registry_open()) << row.name;
    // The update stays pending after a failure, which is what lets the install be tried again
    // without another check.
    EXPECT_NE(state_->update_manager.lock_status()->pending_update, nullptr) << row.name;
    EXPECT_TRUE(gate_free()) << row.name;
    EXPECT_TRUE(permit_free()) << row.name;
  }
  // Checked once after the loop, as a replaced file or a restart request from any row would still
  // show here.
  EXPECT_EQ(read_file(executable_), kRunningProgram);
  EXPECT_EQ(app_->restart_requests(), 0);
}

TEST_F(UpdateInstallTest, AFailedDownloadCanBeTriedAgainWithoutANewCheck) {
  find_update();
  ScriptedResponse cut = release_response();
  cut.cut_after = release_.size() / 2;
  serve(kReleasePath, cut);
  expect_error(install(), kDownloadMessage);
  // Only the server's answer changes; no check runs in between, so the second install uses the
  // update kept from the first.
  serve(kReleasePath, release_response());
  auto again = install();
  EXPECT_EQ(text_of(again, "phase"), "installing");
  // Counted from zero again, not on top of the failed attempt.
  EXPECT_EQ(number_of(again, "downloaded"), release_.size());
}

TEST_F(UpdateInstallTest, ACloseRequestDuringTheDownloadStopsTheInstallBeforeAnythingIsStopped) {
  find_update();
  ServerPause pause;
  ScriptedResponse slow = release_response();
  pause.apply(slow, 1000);
  serve(kReleasePath, slow);

  auto installing = start("update_install");
  ASSERT_TRUE(pause.wait_reached());
  // The exit begins after the install has taken its holds and passed their tests, so only a second
  // look at the lifecycle after the download can stop it.
  ASSERT_TRUE(state_->lifecycle.try_begin_exit());
  pause.release();
  auto status = reply_object(finish(installing));
  expect_error(status, kExitingMessage);
  // The exit does not interrupt the transfer: the whole file arrives before the install is
  // refused.
  EXPECT_EQ(number_of(status, "downloaded"), release_.size());
  EXPECT_EQ(state_->lifecycle.load(), State::Exiting);
  EXPECT_TRUE(registry_open());
  EXPECT_EQ(read_file(executable_), kRunningProgram);
  EXPECT_EQ(app_->restart_requests(), 0);
}

TEST_F(UpdateInstallTest, APreviewRunningAfterTheDownloadIsLeftRunning) {
  find_update();
  ServerPause pause;
  ScriptedResponse slow = release_response();
  pause.apply(slow, 1000);
  serve(kReleasePath, slow);

  auto installing = start("update_install");
  ASSERT_TRUE(pause.wait_reached());
  // The core itself does not look at the gate, so a preview can appear.
  auto started = runtime::wait_on_future(
      runtime_.executor(), state_->preview_manager.start(temp_.make_folder("late"), preview::Scope::Local));
  ASSERT_TRUE(started);
  pause.release();
  // The install looks for previews again once the file is there, and refuses rather than stopping
  // one that appeared meanwhile.
  expect_error(reply_object(finish(installing)), kPreviewsMessage);
  EXPECT_EQ(state_->lifecycle.load(), State::Running);
  EXPECT_EQ(runtime::wait_on_future(runtime_.executor(), state_->preview_manager.list()).size(), 1U);
  EXPECT_EQ(read_file(executable_), kRunningProgram);
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(permit_free());
}

TEST_F(UpdateInstallTest, AnInstallerFailureAfterStopAllReturnsToRunningWithTheRegistryClosed) {
  // Signed correctly, but not an executable, so the installer step refuses it.
  const std::string script = "#!/bin/sh\necho not a program\n";
  ScriptedResponse r;
  r.body = script;
  serve(kReleasePath, r);
  // The manifest carries a signature over the script itself, so verification passes and the
  // failure comes from the installer step.
  find_update(sign(script));

  auto status = install();
  expect_error(status, kInstallFailedMessage);
  EXPECT_EQ(number_of(status, "downloaded"), script.size());
  // The lifecycle goes back to Running although the previews are gone for good, so the application
  // still answers commands.
  EXPECT_EQ(state_->lifecycle.load(), State::Running);
  boost::json::object a;
  a["path"] = temp_.make_folder("after").string();
  a["scope"] = "local";
  // Sent as a command rather than through registry_open, so that the code and message the user
  // gets are checked too.
  EXPECT_EQ(call("preview_start", std::move(a)), kRegistryClosed);
  EXPECT_EQ(read_file(executable_), kRunningProgram);
  EXPECT_EQ(app_->restart_requests(), 0);
  EXPECT_NE(state_->update_manager.lock_status()->pending_update, nullptr);
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(permit_free());
}

// A package upgrade (or the user) changed the executable's path after the
// program started: the install is refused before anything is stopped, and
// nothing is written beside what the path names now.
enum class PathChange { Replaced, Deleted };

// Runs the same test for both ways the path can change; GetParam tells which one.
class UpdateInstallPathChangeTest : public UpdateInstallTest, public ::testing::WithParamInterface<PathChange> {};

TEST_P(UpdateInstallPathChangeTest, IsRefusedWhileThePreviewsCanStillRun) {
  // The literal is split because a hex escape takes every hex digit after it: in one piece, the E
  // of ELF would be read as part of "\x7fE".
  const std::string upgraded = "\x7f" "ELF installed by a package upgrade";
  serve(kReleasePath, release_response());
  find_update();
  if (GetParam() == PathChange::Replaced) {
    const auto next = executable_.string() + ".new";
    // The stream is a temporary, closed at the end of this statement, so the contents are written
    // out before the rename.
    std::ofstream(next, std::ios::binary) << upgraded;
    // Renaming makes the path name a different file; writing into the old one would keep the same
    // file with new contents.
    std::filesystem::rename(next, executable_);
  } else {
    std::filesystem::remove(executable_);
  }

  auto status = install();
  expect_error(status, kNotPossibleMessage);
  // The refusal comes after the complete download, not before it.
  EXPECT_EQ(number_of(status, "downloaded"), release_.size());
  EXPECT_EQ(state_->lifecycle.load(), State::Running);
  // Starting through the command shows both that the gate is free and that the registry was never
  // closed.
  const std::string id = start_preview();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(stop_preview(id), R"(reply {"ok":true})");
  if (GetParam() == PathChange::Replaced) {
    EXPECT_EQ(read_file(executable_), upgraded);
  } else {
    EXPECT_FALSE(std::filesystem::exists(executable_));
  }
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".lumenkiln")) << entry.path();
  }
  EXPECT_EQ(app_->restart_requests(), 0);
  EXPECT_NE(state_->update_manager.lock_status()->pending_update, nullptr);
  EXPECT_TRUE(gate_free());
  EXPECT_TRUE(permit_free());
}

INSTANTIATE_TEST_SUITE_P(Changes, UpdateInstallPathChangeTest,
                         ::testing::Values(PathChange::Replaced, PathChange::Deleted),
                         [](const ::testing::TestParamInfo<PathChange>& row) {
                           return std::string(row.param == PathChange::Replaced ? "Replaced" : "Deleted");
                         });

TEST_F(UpdateInstallTest, ChunksAddUpWithoutWrappingAndTheEndOfTheBodyIsAnnounced) {
  {
    // The block ends the lock on the record before the callbacks run, since they take the same
    // lock.
    auto record = state_->update_manager.lock_status();
    record->status.phase = UpdatePhase::Downloading;
    record->status.downloaded = std::numeric_limits<std::uint64_t>::max() - 10;
  }
  on_download_chunk(*app_, 4, std::nullopt);
  EXPECT_EQ(state_->update_manager.snapshot().downloaded, std::numeric_limits<std::uint64_t>::max() - 6);
  EXPECT_EQ(state_->update_manager.snapshot().total, std::nullopt);
  // Only 6 more fit below the maximum, so adding 4096 stops at 2^64 - 1; wrapping would have given
  // 4089.
  on_download_chunk(*app_, 4096, 12345);
  EXPECT_EQ(state_->update_manager.snapshot().downloaded, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(state_->update_manager.snapshot().total, 12345U);

  on_download_finished(*app_);
  auto status = state_->update_manager.snapshot();
  EXPECT_EQ(status.phase, UpdatePhase::Downloading);
  EXPECT_EQ(status.message, kVerifyingMessage);
  // The end of the body changes the message but leaves the byte count as it was.
  EXPECT_EQ(status.downloaded, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace lumenkiln::desktop::testing
