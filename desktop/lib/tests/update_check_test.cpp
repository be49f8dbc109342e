#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "desktop/lib/tests/update_fixture.hpp"

namespace lumenkiln::desktop::testing {
namespace {

using namespace std::chrono_literals;
using updater_testing::redirect_response;
using updater_testing::ScriptedResponse;

// Covers more than a lost connection: an error status, an unreadable or incomplete manifest and a
// refused redirect end in this message too.
constexpr const char* kNetworkMessage = "暂时无法连接更新服务，请检查网络后重试。";
// Used when the manifest itself was read but the download address in it was refused.
constexpr const char* kAddressMessage = "更新下载地址不符合安全要求，请稍后重试。";
constexpr const char* kConfigMessage = "无法读取更新配置，请重新安装正式版本。";

class UpdateCheckTest : public UpdateTest {
 protected:
  // The value from lock_status is a temporary that ends with this expression, so nothing stays
  // held when the test runs its next command.
  bool has_pending_update() { return state_->update_manager.lock_status()->pending_update != nullptr; }
};

TEST_F(UpdateCheckTest, OutcomesOfTheCheck) {
  const std::string release = on_update_host(kReleasePath);
  const std::string sig = sign(release_);
  struct Row {
    const char* name;
    unsigned status;
    std::string body;
    const char* phase;
    std::optional<std::string> version;
    std::optional<std::string> message;
  } rows[] = {
      {"newer, with v", 200, manifest("v0.2.0", release, sig), "available", "0.2.0", std::nullopt},
      // Each row starts afresh: nothing of the update above stays.
      {"no content", 204, "", "upToDate", std::nullopt, std::nullopt},
      {"equal", 200, manifest("0.1.2", release, sig), "upToDate", std::nullopt, std::nullopt},
      {"lower", 200, manifest("0.1.1", release, sig), "upToDate", std::nullopt, std::nullopt},
      {"pre-release of the same version", 200, manifest("0.1.2-beta", release, sig), "upToDate", std::nullopt,
       std::nullopt},
      {"pre-release of a newer version", 200, manifest("0.1.3-beta", release, sig), "available", "0.1.3-beta",
       std::nullopt},
      {"not found", 404, "missing", "error", std::nullopt, kNetworkMessage},
      {"server error", 500, manifest("0.2.0", release, sig), "error", std::nullopt, kNetworkMessage},
      {"not JSON", 200, "<html>", "error", std::nullopt, kNetworkMessage},
      {"no version", 200, R"({"url":")" + release + R"(","signature":"c2ln"})", "error", std::nullopt,
       kNetworkMessage},
      {"bad pub_date", 200,
       R"({"version":"0.2.0","pub_date":"yesterday","url":")" + release + R"(","signature":"c2ln"})", "error",
       std::nullopt, kNetworkMessage},
      {"no entry for this platform", 200,
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":")" + release + R"(","signature":"c2ln"}}})",
       "error", std::nullopt, kNetworkMessage},
      {"platform entry", 200,
       R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":")" + release + R"(","signature":"c2ln"}}})",
       "available", "0.2.0", std::nullopt},
      {"query", 200, manifest("0.2.0", release + "?x=1", sig), "error", std::nullopt, kAddressMessage},
      {"bare question mark", 200, manifest("0.2.0", release + "?", sig), "error", std::nullopt, kAddressMessage},
      {"user name", 200, manifest("0.2.0", "https://user@" + std::string(trusted_update_host) + "/f", sig), "error",
       std::nullopt, kAddressMessage},
      {"password", 200, manifest("0.2.0", "https://:pw@" + std::string(trusted_update_host) + "/f", sig), "error",
       std::nullopt, kAddressMessage},
      {"http", 200, manifest("0.2.0", "http://" + std::string(trusted_update_host) + "/f", sig), "error",
       std::nullopt, kAddressMessage},
      {"port 8443", 200, manifest("0.2.0", "https://" + std::string(trusted_update_host) + ":8443/f", sig), "error",
       std::nullopt, kAddressMessage},
      {"other host", 200, manifest("0.2.0", "https://" + std::string(kOtherHost) + "/f", sig), "error",
       std::nullopt, kAddressMessage},
      {"fragment and another path", 200, manifest("0.2.0", on_update_host("/any/where#part"), sig), "available",
       "0.2.0", std::nullopt},
      // A valid manifest, but more than the 1 MiB a check reads.
      {"larger than 1 MiB", 200, manifest("0.2.0", release, sig) + std::string(1024 * 1024, ' '), "error",
       std::nullopt, kNetworkMessage},
  };
  for (const auto& row : rows) {
    serve_json(kEndpointPath, row.body, row.status);
    auto status = check();
    EXPECT_EQ(text_of(status, "phase"), row.phase) << row.name;
    EXPECT_EQ(text_of(status, "version"), row.version) << row.name;
    EXPECT_EQ(text_of(status, "message"), row.message) << row.name;
    EXPECT_EQ(text_of(status, "currentVersion"), "0.1.2") << row.name;
    EXPECT_EQ(number_of(status, "downloaded"), 0U) << row.name;
    EXPECT_EQ(number_of(status, "total"), std::nullopt) << row.name;
    const bool available = std::string(row.phase) == "available";
    EXPECT_EQ(has_pending_update(), available) << row.name;
    EXPECT_EQ(text_of(status, "notes").has_value(), available && row.body.find("notes") != std::string::npos)
        << row.name;
    EXPECT_EQ(state_->update_manager.update_permit->available(), 1U) << row.name;
  }
}

TEST_F(UpdateCheckTest, AFoundUpdateCarriesTheDownloadTimeOutAndTheCheckAsksForJson) {
  serve_json(kEndpointPath, manifest("0.2.0", on_update_host(kReleasePath), sign(release_), "Notes"));
  auto status = check();
  EXPECT_EQ(text_of(status, "notes"), "Notes");
  {
    // The block ends the hold on the record before the test goes on. The null check has to be an
    // ASSERT, since the lines after it dereference the pointer.
    auto record = state_->update_manager.lock_status();
    ASSERT_NE(record->pending_update, nullptr);
    EXPECT_EQ(record->pending_update->version(), "0.2.0");
    EXPECT_EQ(record->pending_update->download_url().buffer(), on_update_host(kReleasePath));
    EXPECT_EQ(record->pending_update->timeout(), std::chrono::milliseconds(300s));
  }
  auto requests = server_.requests();
  // A single request shows that finding the update does not fetch the release.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kEndpointPath);
  EXPECT_EQ(requests[0].headers["host"], trusted_update_host);
  EXPECT_EQ(requests[0].headers["accept"], "application/json");
}

TEST_F(UpdateCheckTest, TheFixedEndpointIsAskedWhateverThePackageConfigures) {
  use_updater(key_.public_key_base64(), {"https://" + std::string(kOtherHost) + "/elsewhere.json"});
  serve_json("/elsewhere.json", manifest("0.3.0", on_update_host(kReleasePath), "c2ln"));
  serve_json(kEndpointPath, manifest("0.2.0", on_update_host(kReleasePath), "c2ln"));
  EXPECT_EQ(text_of(check(), "version"), "0.2.0");
  for (const auto& request : server_.requests()) EXPECT_EQ(request.target, kEndpointPath);
}

TEST_F(UpdateCheckTest, AnUpdaterThatCannotBeBuiltGivesTheConfigurationMessage) {
  find_update();
  use_updater("not a minisign key");
  auto status = check();
  EXPECT_EQ(text_of(status, "phase"), "error");
  EXPECT_EQ(text_of(status, "message"), kConfigMessage);
  EXPECT_EQ(text_of(status, "version"), std::nullopt);
  EXPECT_FALSE(has_pending_update());
  EXPECT_EQ(state_->update_manager.update_permit->available(), 1U);
}

TEST_F(UpdateCheckTest, RedirectsAreFollowedOnlyThreeTimesAndOnlyToTrustedAddresses) {
  const std::string body = manifest("0.2.0", on_update_host(kReleasePath), "c2ln");
  struct Row {
    const char* name;
    // With 3 the chain is kEndpointPath, /hop/1, /hop/2, /hop/3, and the manifest sits at /hop/3.
    // With 4 the manifest moves to /hop/4, one redirect too far.
    int trusted_hops;                  // redirects along /hop/1, /hop/2, ... before the manifest
    std::optional<std::string> last;  // where the last hop points instead, when set
    const char* phase;
  } rows[] = {
      {"three trusted hops", 3, std::nullopt, "available"},
      {"a fourth hop", 4, std::nullopt, "error"},
      {"to another host", 1, "https://" + std::string(kOtherHost) + "/hop/x", "error"},
      {"to http", 1, "http://" + std::string(trusted_update_host) + "/hop/x", "error"},
  };
  for (const auto& row : rows) {
    for (int i = 0; i < row.trusted_hops; ++i) {
      std::string from = i == 0 ? std::string(kEndpointPath) : "/hop/" + std::to_string(i);
      std::string to = "/hop/" + std::to_string(i + 1);
      // Only the final hop is diverted; with one hop, that is the endpoint's own redirect.
      if (row.last && i + 1 == row.trusted_hops) to = *row.last;
      serve(from, redirect_response(302, to));
    }
    const std::string target = row.last ? "/hop/x" : "/hop/" + std::to_string(row.trusted_hops);
    // The manifest is served even where the client must not go. The other host reaches the same
    // server, so following that redirect would yield an available update rather than an error.
    serve_json(target, body);
    // The server's request list also holds those of earlier rows, so only entries from this index
    // on belong to this row.
    const std::size_t before = server_.requests().size();

    auto status = check();
    EXPECT_EQ(text_of(status, "phase"), row.phase) << row.name;
    if (std::string(row.phase) == "error") {
      EXPECT_EQ(text_of(status, "message"), kNetworkMessage) << row.name;
      // The stopped redirect is never requested.
      auto requests = server_.requests();
      for (std::size_t i = before; i < requests.size(); ++i) EXPECT_NE(requests[i].target, target) << row.name;
    }
  }
}

TEST_F(UpdateCheckTest, ASecondCheckWhileOneRunsAnswersCheckingAndChangesNothing) {
  ServerPause pause;
  ScriptedResponse slow;
  slow.headers.emplace_back("Content-Type", "application/json");
  slow.body = manifest("0.2.0", on_update_host(kReleasePath), "c2ln");
  pause.apply(slow, 10);
  serve(kEndpointPath, slow);

  auto first = start("update_check");
  // Waits until the first check is in the middle of its response. Without this, the second call
  // could run first and become the real check.
  ASSERT_TRUE(pause.wait_reached());
  auto second = reply_object(call("update_check"));
  EXPECT_EQ(text_of(second, "phase"), "checking");
  EXPECT_EQ(text_of(reply_object(call("update_state")), "phase"), "checking");
  // An install meanwhile answers the same record.
  EXPECT_EQ(reply_object(call("update_install")), second);
  // Still one request, so neither the second check nor the install contacted the server.
  EXPECT_EQ(server_.requests().size(), 1U);

  // Must come before finish, which waits for the first check, and that check waits for the rest of
  // the response.
  pause.release();
  EXPECT_EQ(text_of(reply_object(finish(first)), "phase"), "available");
}

}  // namespace
}  // namespace lumenkiln::desktop::testing
