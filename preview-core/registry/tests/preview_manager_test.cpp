/*
 * Drives a PreviewManager on a real runtime, with folders in a temporary directory and TCP
 * connections to the served ports. The fixture supplies a settable clock and address list, so
 * times and URLs are predictable, and single tests also replace the folder-check hook or the
 * server. block_on waits on the test thread while a coroutine runs on the runtime. Tear-down stops
 * the previews before the manager and the runtime go away.
 */
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "preview-core/registry/preview_manager.hpp"
#include "preview-core/network/tests/test_client.hpp"
#include "runtime/blocking.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_on_future.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::preview {
namespace {

namespace fs = std::filesystem;
namespace ip = boost::asio::ip;
using namespace std::chrono_literals;
using testing::TestClient;

std::string request_for(std::uint16_t port, std::string_view target = "/") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// The address a TCP port listens on, from /proc/net/tcp ("0100007F" is
// 127.0.0.1, "00000000" is 0.0.0.0), or empty.
std::string listening_address(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  // Ports appear as four upper-case hex digits: 8080 is 1F90, and the local field then ends in
  // :1F90. The digits and the terminator fit in the 8 bytes.
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket; accepted connections on the same port have other states and
    // are passed over.
    if (state == "0A" && local.substr(local.find(':') + 1) == wanted) return local.substr(0, local.find(':'));
  }
  return {};
}

// A clock the test sets; every start reads it.
class TestClock {
 public:
  void set(std::chrono::system_clock::time_point t) { now_.store(t.time_since_epoch().count()); }
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now_.load()));
  }

 private:
  // An atomic tick count, as the test thread sets it while runtime threads may read it. It begins
  // at the real time.
  std::atomic<std::chrono::system_clock::rep> now_{std::chrono::system_clock::now().time_since_epoch().count()};
};

// Sets a flag when destroyed: shows that an aborted task's frame is gone.
struct DropFlag {
  std::atomic<bool>* flag;
  ~DropFlag() { flag->store(true); }
};

class PreviewManagerTest : public ::testing::Test {
 protected:
  // `site` and `other` are folders to serve, `file.txt` is a path that is no folder, and `link` is
  // another spelling of `site`.
  void SetUp() override {
    fs::create_directories(root_ / "site");
    fs::create_directories(root_ / "other");
    std::ofstream(root_ / "site" / "index.html") << "<p>site</p>";
    std::ofstream(root_ / "file.txt") << "not a folder";
    fs::create_directory_symlink(root_ / "site", root_ / "link");
  }
  void TearDown() override {
    // The order matters: stop_all needs a live manager and runtime, and a manager dropped first
    // would leave its servers running.
    if (manager_) block_on(manager_->stop_all());
    manager_.reset();
    runtime_.shutdown();
  }

  // Builds the manager under test and must run before the helpers that use manager_ unchecked. A
  // clock or address source set by the test is kept; otherwise the fixture's own is put in.
  PreviewManager& manager(PreviewManagerOptions options = {}) {
    if (!options.clock) options.clock = [this] { return clock_.now(); };
    if (!options.addresses) {
      options.addresses = [this](bool lan) {
        // Counts LAN enumerations alone: a local start passes false and is not counted, whereas
        // list() passes true whatever it lists.
        if (lan) enumerations_.fetch_add(1);
        std::lock_guard lock(addresses_mutex_);
        std::vector<ip::address_v4> out = lan ? lan_ : std::vector<ip::address_v4>{};
        // Loopback comes last, so the LAN URLs precede it in the expected lists.
        out.push_back(ip::address_v4::loopback());
        return out;
      };
    }
    manager_ = std::make_unique<PreviewManager>(runtime_, std::move(options));
    return *manager_;
  }

  template <class T>
  T block_on(runtime::Awaitable<T> a) {
    return runtime::wait_on_future(runtime_.executor(), std::move(a));
  }

  // An error marks the test as failed but does not end it; the result is then a default
  // PreviewInfo with an empty id and port 0.
  PreviewInfo started(const fs::path& folder, Scope scope = Scope::Local) {
    auto r = block_on(manager_->start(folder, scope));
    EXPECT_TRUE(r.has_value()) << folder << " " << (r ? "" : preview_error_code(r.error()));
    return r ? r.value() : PreviewInfo{};
  }

  // Gives nothing when the start succeeded, so a comparison with an expected error then fails.
  std::optional<PreviewError> start_error(const fs::path& folder, Scope scope = Scope::Local) {
    auto r = block_on(manager_->start(folder, scope));
    if (r) return std::nullopt;
    return r.error();
  }

  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& info : block_on(manager_->list())) ids.push_back(info.id);
    return ids;
  }

  void set_lan_addresses(std::vector<ip::address_v4> addresses) {
    std::lock_guard lock(addresses_mutex_);
    lan_ = std::move(addresses);
  }

  // Members are destroyed in reverse order, so the manager goes first and the runtime last.
  runtime::AsyncRuntime runtime_{runtime::AsyncRuntime::Options{4, 4}};
  test_support::TempDir temp_;
  const fs::path root_ = temp_.path();
  TestClock clock_;
  std::mutex addresses_mutex_;
  std::vector<ip::address_v4> lan_{ip::make_address_v4("192.168.1.20")};
  std::atomic<int> enumerations_{0};
  std::unique_ptr<PreviewManager> manager_;
};

TEST_F(PreviewManagerTest, StartServesTheFolderAndStopEndsIt) {
  manager();
  const auto info = started(root_ / "site");
  EXPECT_EQ(info.id, "preview-1");
  EXPECT_EQ(info.name, "site");
  EXPECT_EQ(info.path, fs::canonical(root_ / "site").string());
  EXPECT_EQ(info.scope, Scope::Local);
  EXPECT_EQ(info.urls, std::vector<std::string>{"http://127.0.0.1:" + std::to_string(info.port) + "/"});
  EXPECT_EQ(listening_address(info.port), "0100007F");

  // This connection stays open across the stop, which must close it as well as the listening port.
  TestClient client(info.port);
  ASSERT_TRUE(client.send(request_for(info.port)));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "<p>site</p>");

  EXPECT_EQ(block_on(manager_->stop(info.id)), std::nullopt);
  EXPECT_TRUE(client.reads_to_end());
  EXPECT_FALSE(TestClient(info.port).connected());
  EXPECT_EQ(block_on(manager_->stop(info.id)), PreviewError::PreviewNotFound);

  // Ids are not reused.
  const auto again = started(root_ / "site");
  EXPECT_EQ(again.id, "preview-2");
}

TEST_F(PreviewManagerTest, LanPreviewListensOnEveryAddressAndListsTheLanUrls) {
  manager();
  const auto info = started(root_ / "site", Scope::Lan);
  EXPECT_EQ(listening_address(info.port), "00000000");
  const std::string port = std::to_string(info.port);
  EXPECT_EQ(info.urls, (std::vector<std::string>{"http://192.168.1.20:" + port + "/", "http://127.0.0.1:" + port + "/"}));
}

// The id counter moves only when a new preview is set up. Two invalid folders, a repeated start
// and a scope conflict leave it alone, so the second real preview is preview-2.
TEST_F(PreviewManagerTest, FailedStartsAndRunningAnswersConsumeNoId) {
  manager();
  EXPECT_EQ(start_error(root_ / "missing"), PreviewError::InvalidFolder);
  EXPECT_EQ(start_error(root_ / "file.txt"), PreviewError::InvalidFolder);
  const auto first = started(root_ / "site");
  EXPECT_EQ(first.id, "preview-1");
  EXPECT_EQ(started(root_ / "site").id, "preview-1");
  EXPECT_EQ(start_error(root_ / "site", Scope::Lan), PreviewError::ScopeConflict);
  EXPECT_EQ(started(root_ / "other").id, "preview-2");
}

TEST_F(PreviewManagerTest, SameFolderUnderAnotherSpellingAnswersTheRunningPreview) {
  manager();
  clock_.set(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + 8h);
  const auto first = started(root_ / "site", Scope::Lan);
  // A later clock and a new address tell stored values from fresh ones: started_at must keep the
  // first day, while the URLs must show 10.0.0.7.
  clock_.set(std::chrono::sys_days(std::chrono::year(2025) / 3 / 2) + 8h);
  set_lan_addresses({ip::make_address_v4("10.0.0.7")});

  // A trailing slash, a symbolic link and a detour through `..` resolve to the one canonical path
  // of `site`.
  for (const fs::path& spelling : {root_ / "site/", root_ / "link", root_ / "other" / ".." / "site"}) {
    const auto same = started(spelling, Scope::Lan);
    EXPECT_EQ(same.id, first.id) << spelling;
    EXPECT_EQ(same.port, first.port) << spelling;
    EXPECT_EQ(same.started_at, first.started_at) << spelling;
    EXPECT_EQ(same.path, first.path) << spelling;
    // Its addresses are the ones found by this start.
    EXPECT_EQ(same.urls.front(), "http://10.0.0.7:" + std::to_string(first.port) + "/") << spelling;
  }
  EXPECT_EQ(start_error(root_ / "link", Scope::Local), PreviewError::ScopeConflict);

  const auto listed = block_on(manager_->list());
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].scope, Scope::Lan);
  EXPECT_EQ(listed[0].port, first.port);
}

TEST_F(PreviewManagerTest, RootFolderIsNamedAndKeepsItsPath) {
  manager();
  const auto info = started("/");
  EXPECT_EQ(info.name, "静态文件夹");
  EXPECT_EQ(info.path, "/");
}

// The byte 0xFF is never valid in UTF-8. The folder is opened under its real bytes; only the shown
// texts are changed.
TEST_F(PreviewManagerTest, NamesThatAreNotUtf8AreShownWithReplacementCharacters) {
  manager();
  const fs::path odd = root_ / "bad\xFFname";
  fs::create_directory(odd);
  const auto info = started(odd);
  EXPECT_EQ(info.name, "bad\xEF\xBF\xBDname");
  EXPECT_EQ(info.path, fs::canonical(root_).string() + "/bad\xEF\xBF\xBDname");
}

TEST_F(PreviewManagerTest, UnreadableFolderIsInvalid) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  manager();
  fs::create_directory(root_ / "locked");
  // The path still resolves, as that needs rights on the parents only; opening the folder for
  // reading is what fails.
  fs::permissions(root_ / "locked", fs::perms::none);
  EXPECT_EQ(start_error(root_ / "locked"), PreviewError::InvalidFolder);
  // Restored so that the temporary tree can be walked again.
  fs::permissions(root_ / "locked", fs::perms::owner_all);
}

TEST_F(PreviewManagerTest, AfterStopAllTheRegistryStaysClosed) {
  manager();
  const auto info = started(root_ / "site");
  block_on(manager_->stop_all());
  EXPECT_FALSE(TestClient(info.port).connected());
  EXPECT_EQ(start_error(root_ / "site"), PreviewError::ServerStopped);
  EXPECT_EQ(start_error(root_ / "other"), PreviewError::ServerStopped);
  // The folder check comes before the closed test, so a missing folder keeps its own error.
  EXPECT_EQ(start_error(root_ / "missing"), PreviewError::InvalidFolder);
  EXPECT_TRUE(block_on(manager_->list()).empty());
  EXPECT_EQ(block_on(manager_->stop(info.id)), PreviewError::PreviewNotFound);
  block_on(manager_->stop_all());  // harmless to repeat
}

TEST_F(PreviewManagerTest, StopAllWithoutPreviewsClosesTheRegistry) {
  manager();
  block_on(manager_->stop_all());
  EXPECT_EQ(start_error(root_ / "site"), PreviewError::ServerStopped);
}

TEST_F(PreviewManagerTest, ServerThatEndedByItselfIsPrunedAtTheNextList) {
  PreviewManagerOptions options;
  // Returns at once, so the task ends soon after a start while its record stays in the registry.
  options.server = [](ServerStart) -> runtime::Awaitable<void> { co_return; };
  manager(std::move(options));
  // Before the next list or start the entry is still there, and stopping it answers ok.
  const auto a = started(root_ / "site");
  std::this_thread::sleep_for(50ms);  // the server has ended by now
  EXPECT_EQ(block_on(manager_->stop(a.id)), std::nullopt);

  const auto b = started(root_ / "other");
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(block_on(manager_->list()).empty());
  EXPECT_EQ(block_on(manager_->stop(b.id)), PreviewError::PreviewNotFound);

  // A start prunes too: the folder starts afresh instead of answering the ended preview.
  const auto c = started(root_ / "site");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.id, "preview-3");
  // The same folder gets a new id, as preview-1 to preview-3 went to a, b and c.
  EXPECT_EQ(started(root_ / "site").id, "preview-4");
}

// Ten or more previews are needed to tell byte order from number order: preview-10 and preview-11
// sort before preview-2.
TEST_F(PreviewManagerTest, ListIsNewestFirstAndEqualTimesInIdByteOrder) {
  manager();
  const auto t0 = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + 8h + 15min + 30s;
  std::vector<fs::path> folders;
  for (int i = 1; i <= 10; ++i) {
    folders.push_back(root_ / ("f" + std::to_string(i)));
    fs::create_directory(folders.back());
  }
  clock_.set(t0);
  for (int i = 0; i < 9; ++i) started(folders[i]);   // preview-1 .. preview-9, all at t0
  clock_.set(t0 + 250ms);
  started(folders[9]);  // preview-10, newest
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"preview-10", "preview-1", "preview-2", "preview-3", "preview-4",
                                                    "preview-5", "preview-6", "preview-7", "preview-8", "preview-9"}));

  clock_.set(t0);
  // Leaves nine previews at t0, so once preview-11 joins them all ten are ties and the id order
  // alone decides.
  EXPECT_EQ(block_on(manager_->stop("preview-10")), std::nullopt);
  fs::create_directory(root_ / "f11");
  started(root_ / "f11");  // preview-11 at t0: ties sort by id bytes
  const auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 10U);
  EXPECT_EQ(ids[0], "preview-1");
  EXPECT_EQ(ids[1], "preview-11");
  EXPECT_EQ(ids[2], "preview-2");
}

TEST_F(PreviewManagerTest, ListRebuildsUrlsFromTheCurrentAddressesOncePerCall) {
  manager();
  const auto local = started(root_ / "site");
  const auto lan = started(root_ / "other", Scope::Lan);
  set_lan_addresses({ip::make_address_v4("10.0.0.5"), ip::make_address_v4("169.254.3.4")});
  // Read after both starts, because the LAN start counted one enumeration itself.
  const int before = enumerations_.load();
  for (const auto& info : block_on(manager_->list())) {
    const std::string port = std::to_string(info.port);
    if (info.id == lan.id) {
      EXPECT_EQ(info.urls, (std::vector<std::string>{"http://10.0.0.5:" + port + "/", "http://169.254.3.4:" + port + "/",
                                                     "http://127.0.0.1:" + port + "/"}));
    } else {
      EXPECT_EQ(info.id, local.id);
      // The new LAN addresses must not show up on a local preview.
      EXPECT_EQ(info.urls, std::vector<std::string>{"http://127.0.0.1:" + port + "/"});
    }
  }
  EXPECT_EQ(enumerations_.load(), before + 1);
}

TEST_F(PreviewManagerTest, FailedEnumerationInListLeavesLoopbackOnly) {
  std::atomic<bool> fail{false};
  PreviewManagerOptions options;
  options.addresses = [&fail](bool) -> std::vector<ip::address_v4> {
    // Thrown inside the job on the blocking pool; list() must turn it into a loopback-only answer.
    if (fail.load()) throw std::runtime_error("enumeration failed");
    return {ip::make_address_v4("192.168.1.20"), ip::address_v4::loopback()};
  };
  manager(std::move(options));
  const auto lan = started(root_ / "site", Scope::Lan);
  EXPECT_EQ(lan.urls.size(), 2U);
  fail.store(true);
  const auto listed = block_on(manager_->list());
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].urls, std::vector<std::string>{"http://127.0.0.1:" + std::to_string(lan.port) + "/"});
}

TEST_F(PreviewManagerTest, FolderCheckOverFiveSecondsIsInvalidFolder) {
  std::mutex m;
  std::condition_variable cv;
  bool hold = true;
  PreviewManagerOptions options;
  // Blocks the check on the pool until the test clears `hold`, like a folder that does not answer.
  options.before_folder_check = [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !hold; });
  };
  manager(std::move(options));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(start_error(root_ / "site"), PreviewError::InvalidFolder);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The start must give up at its own limit of 5 s, with less than 1 s of delay.
  EXPECT_GE(elapsed, FOLDER_CHECK_TIMEOUT);
  EXPECT_LT(elapsed, FOLDER_CHECK_TIMEOUT + 1s);
  {
    std::lock_guard lock(m);
    // Frees the blocked job and lets the check of the next start pass straight through.
    hold = false;
  }
  cv.notify_all();
  // The abandoned check consumed no id.
  EXPECT_EQ(started(root_ / "site").id, "preview-1");
}

// Folder checks stuck on a dead mount, more of them than the blocking pool
// keeps threads for, cost only their own starts: another preview still
// serves, list answers and a healthy folder still starts.
TEST_F(PreviewManagerTest, HungFolderChecksHoldUpNothingElse) {
  // More than either number in the fixture's runtime options (4 and 4).
  constexpr int kHung = 6;
  std::mutex m;
  std::condition_variable cv;
  int to_hold = 0;
  int held = 0;
  bool released = false;
  PreviewManagerOptions options;
  // Holds as many checks as `to_hold` says and lets later ones through. The count is 0 while
  // `serving` starts, is then raised to 6, and is back at 0 before `healthy` is checked.
  options.before_folder_check = [&] {
    std::unique_lock lock(m);
    if (to_hold == 0) return;
    --to_hold;
    ++held;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  };
  manager(std::move(options));
  const auto serving = started(root_ / "site");
  fs::create_directories(root_ / "dead");
  fs::create_directories(root_ / "healthy");

  {
    std::lock_guard lock(m);
    to_hold = kHung;
  }
  std::vector<runtime::Task<runtime::Expected<PreviewInfo, PreviewError>>> hung;
  for (int i = 0; i < kHung; ++i) {
    hung.push_back(runtime::spawn_task(runtime_.executor(), manager_->start(root_ / "dead", Scope::Local)));
  }
  {
    std::unique_lock lock(m);
    // Waits until all six checks are blocked at the same time; what follows proves nothing before
    // that.
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return held == kHung; }));
  }

  TestClient client(serving.port);
  ASSERT_TRUE(client.send(request_for(serving.port)));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  // list() also runs a job on the blocking pool, so it needs a thread while six are held. The time
  // limit turns a hang into a failure.
  auto listed = block_on(runtime::with_timeout(3s, manager_->list()));
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front().id, serving.id);

  // 4 s is less than the folder check's own 5 s, so a start stuck behind the hung checks shows up
  // as no value here.
  auto healthy = block_on(runtime::with_timeout(4s, manager_->start(root_ / "healthy", Scope::Local)));
  ASSERT_TRUE(healthy.has_value());
  ASSERT_TRUE(healthy->has_value()) << preview_error_code(healthy->error());
  EXPECT_EQ(healthy->value().name, "healthy");

  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  // ok() concerns the task's own outcome, not the Expected inside it: a hung start may have run
  // out of its 5 s or found the folder after the release.
  for (auto& t : hung) EXPECT_TRUE(block_on(runtime::join_task(t)).ok());
}

TEST_F(PreviewManagerTest, ServerThatIgnoresCancelIsAbortedAndStopAnswersOk) {
  std::atomic<bool> dropped{false};
  PreviewManagerOptions options;
  options.server = [&dropped](ServerStart) -> runtime::Awaitable<void> {
    DropFlag flag{&dropped};
    // Never looks at its token.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1h);
    co_await timer.async_wait(boost::asio::use_awaitable);
  };
  manager(std::move(options));
  const auto info = started(root_ / "site");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(block_on(manager_->stop(info.id)), std::nullopt);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the server got its whole grace of 2 s; the upper one shows that the
  // abort ended it, long before the timer's hour.
  EXPECT_GE(elapsed, 2s);
  EXPECT_LT(elapsed, 3s);
  // Already set when stop answers, since the shutdown joins the task again after the abort.
  EXPECT_TRUE(dropped.load());
}

TEST_F(PreviewManagerTest, StopAllWaitsForAStopInProgress) {
  PreviewManagerOptions options;
  // Ignores its token, so shutting it down takes the full grace.
  options.server = [](ServerStart) -> runtime::Awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1h);
    co_await timer.async_wait(boost::asio::use_awaitable);
  };
  manager(std::move(options));
  const auto a = started(root_ / "site");
  started(root_ / "other");
  const auto begin = std::chrono::steady_clock::now();
  auto stopping = runtime::spawn_task(runtime_.executor(), manager_->stop(a.id));
  // Gives the stop time to take the operation lock first.
  std::this_thread::sleep_for(100ms);
  block_on(manager_->stop_all());
  // The stop's 2 s grace, then the drain's own 2 s for the other server.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 4s);
  EXPECT_TRUE(runtime::task_finished(stopping));
  EXPECT_TRUE(block_on(manager_->list()).empty());
}

TEST_F(PreviewManagerTest, StopDuringALargeTransferEndsItWithoutTheGrace) {
  manager();
  {
    const int fd = ::open((root_ / "site" / "large.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to 256 MiB without writing data, so it need not take up that much disk.
    ASSERT_EQ(::ftruncate(fd, 256 << 20), 0);
    ::close(fd);
  }
  const auto info = started(root_ / "site");
  TestClient client(info.port);
  ASSERT_TRUE(client.send(request_for(info.port, "/large.bin")));
  // Reads a little and then pauses, so the server still has much of the file to send when the stop
  // comes.
  const std::string first = client.read_some(65536);
  ASSERT_EQ(first.rfind("HTTP/1.1 200 ", 0), 0U) << first;
  std::this_thread::sleep_for(100ms);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(block_on(manager_->stop(info.id)), std::nullopt);
  // Below the 2 s grace: the server must end on its token in mid-transfer and not wait to be
  // aborted.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  std::string rest;
  EXPECT_TRUE(client.reads_to_end(&rest));
  // Fewer bytes than the file alone holds, so the body was cut short.
  EXPECT_LT(first.size() + rest.size(), 256U << 20);
}

}  // namespace
}  // namespace lumenkiln::preview
