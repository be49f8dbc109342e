#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/lib/tests/command_fixture.hpp"
#include "desktop/lib/updater/trusted_update_url.hpp"
#include "test-support/temp_dir.hpp"
#include "updater/tests/https_test_server.hpp"
#include "updater/tests/server_pause.hpp"
#include "updater/tests/minisign_test_key.hpp"
#include "updater/tests/test_pki.hpp"
#include "updater/tests/test_trust.hpp"
#include "updater/installer.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::desktop::testing {

namespace updater_testing = updater::testing;

// A second host that the test server also answers for; no update address
// may lead there.
inline constexpr std::string_view kOtherHost = "other.lumenkiln.test";
inline constexpr std::string_view kEndpointPath = "/updates/latest.json";
inline constexpr std::string_view kReleasePath = "/files/lumenkiln-0.2.0";

inline std::string on_update_host(std::string_view path) {
  return "https://" + std::string(trusted_update_host) + std::string(path);
}

// The test authority of this program, for the compiled-in update host and
// the other host.
inline const updater_testing::TestTrust& update_trust() {
  static const updater_testing::TestTrust trust("Lumenkiln Update Test CA",
                                                {std::string(trusted_update_host), std::string(kOtherHost)});
  return trust;
}

using updater_testing::Latch;
using updater_testing::ServerPause;

// The JSON of an answer that must be a reply.
inline boost::json::object reply_object(const std::string& answer) {
  EXPECT_EQ(answer.rfind("reply ", 0), 0U) << answer;
  auto parsed = boost::json::parse(answer.substr(answer.find(' ') + 1));
  return parsed.is_object() ? parsed.as_object() : boost::json::object();
}

// A text field of a status record; nothing for null.
inline std::optional<std::string> text_of(const boost::json::object& status, std::string_view key) {
  const auto& value = status.at(key);
  if (value.is_null()) return std::nullopt;
  return std::string(value.as_string());
}

// A number field of a status record; nothing for null.
inline std::optional<std::uint64_t> number_of(const boost::json::object& status, std::string_view key) {
  const auto& value = status.at(key);
  if (value.is_null()) return std::nullopt;
  return value.to_number<std::uint64_t>();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The application of CommandTest with its updater built the way start-up
// builds it, except that its client trusts the test authority and reaches the
// compiled-in update host (port 443 in every URL) at the local test server,
// and its installer replaces a stand-in executable.
class UpdateTest : public CommandTest {
 protected:
  UpdateTest() {
    std::ofstream(executable_, std::ios::binary) << kRunningProgram;
    std::filesystem::permissions(executable_, std::filesystem::perms(0755));
    use_updater(key_.public_key_base64());
  }

  static constexpr std::string_view kRunningProgram = "\x7f" "ELF running program";

  // Builds the application again with this updater; only before a command
  // runs.
  void use_updater(std::string pubkey, std::vector<std::string> endpoints = {std::string(update_endpoint)}) {
    updater::UpdaterSettings settings{std::move(endpoints), std::move(pubkey), true, "passive"};
    updater::UpdaterBuilder builder(std::move(settings), "0.1.2",
                                    {update_trust().ca_file(),
                                     {server_.connect_to(trusted_update_host), server_.connect_to(kOtherHost)}});
    builder.set_install_target(updater::file_install_target(executable_));
    state_ = std::make_shared<DesktopState>(runtime_, std::move(builder));
    app_ = std::make_shared<FakeAppHandle>(runtime_, state_);
  }

  // Base64 minisign signature of `data` with the test key.
  std::string sign(std::string_view data, std::string_view trusted_comment = "timestamp:1\tversion:0.2.0") const {
    return key_.signature_base64(updater_testing::as_bytes(data), trusted_comment);
  }

  // A flat release manifest.
  static std::string manifest(std::string_view version, std::string_view url, std::string_view signature,
                              std::string_view notes = "Faster listings") {
    boost::json::object m;
    m["version"] = version;
    m["notes"] = notes;
    m["pub_date"] = "2024-05-01T10:20:30Z";
    m["url"] = url;
    m["signature"] = signature;
    return boost::json::serialize(m);
  }

  void serve(std::string_view path, updater_testing::ScriptedResponse response) {
    server_.respond(std::string(path), std::move(response));
  }
  void serve_json(std::string_view path, std::string body, unsigned status = 200) {
    updater_testing::ScriptedResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    serve(path, std::move(r));
  }
  updater_testing::ScriptedResponse release_response() const {
    updater_testing::ScriptedResponse r;
    r.body = release_;
    return r;
  }

  boost::json::object check() { return reply_object(call("update_check")); }
  boost::json::object install() { return reply_object(call("update_install")); }

  // Serves a manifest of 0.2.0 whose release is at kReleasePath with
  // `signature`, and checks until the update is pending.
  void find_update(const std::string& signature) {
    serve_json(kEndpointPath, manifest("0.2.0", on_update_host(kReleasePath), signature));
    auto status = check();
    ASSERT_EQ(text_of(status, "phase"), "available") << boost::json::serialize(status);
  }
  void find_update() { find_update(sign(release_)); }

  // Starts a preview of a fresh folder through the command; its id.
  std::string start_preview() {
    auto folder = temp_.folder("site-" + std::to_string(folders_++));
    boost::json::object a;
    a["path"] = folder.string();
    a["scope"] = "local";
    auto reply = reply_object(call("preview_start", std::move(a)));
    return reply.contains("preview") ? std::string(reply.at("preview").at("id").as_string()) : std::string();
  }

  // Polls the record until `done` holds or `limit` has passed.
  bool wait_for_status(const std::function<bool(const UpdateStatus&)>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done(state_->update_manager.snapshot())) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::string snapshot_json() { return boost::json::serialize(serialize_update_status(state_->update_manager.snapshot())); }

  test_support::TempDir temp_;
  std::filesystem::path executable_ = temp_.path() / "lumenkiln";
  updater_testing::HttpsTestServer server_{update_trust().server_certificate()};
  updater_testing::MinisignTestKey key_;
  // An ELF file as the installer wants it, large enough to come in many chunks.
  std::string release_ = [] {
    std::mt19937 gen(7);
    std::string bytes = "\x7f" "ELF";
    for (int i = 0; i < 256 * 1024; ++i) bytes += static_cast<char>(gen() & 0xff);
    return bytes;
  }();
  int folders_ = 0;
};

}  // namespace lumenkiln::desktop::testing
