/*
 * Runs the updater's download, verification and install steps against a local HTTPS server with
 * scripted responses. A test typically scripts the release file, obtains an Update through
 * find_update, which performs a real check against a manifest, and then downloads or installs
 * while Progress records the callbacks. Each test gets its own server, minisign key and temporary
 * directory from the fixture, while the certificate authority is shared by the whole program. What
 * find_update reads from the fixture, such as the size limit, must be set before it is called.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "test-support/temp_dir.hpp"
#include "updater/tests/minisign_test_key.hpp"
#include "updater/tests/network_fixture.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::as_bytes;
using testing::kTrustedHost;
using testing::MinisignTestKey;
using testing::redirect_response;
using testing::ScriptedResponse;
using testing::TestSite;

constexpr const char* kFilePath = "/files/lumenkiln";

std::string trusted(std::string_view path) { return std::string("https://") + kTrustedHost + std::string(path); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Records what the download callbacks report. The callbacks capture this object's address, so it
// must outlive the download and stay where it is.
struct Progress {
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
  int finished = 0;
  // The number of chunks seen when the finish callback ran; equality with the final count proves
  // that no chunk came after it.
  std::size_t chunks_before_finish = 0;

  std::uint64_t received() const {
    std::uint64_t n = 0;
    for (const auto& c : chunks) n += c.first;
    return n;
  }
  DownloadChunkCallback on_chunk() {
    return [this](std::size_t length, std::optional<std::uint64_t> total) { chunks.emplace_back(length, total); };
  }
  DownloadFinishedCallback on_finished() {
    return [this] {
      ++finished;
      chunks_before_finish = chunks.size();
    };
  }
};

class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The literal is split because "\x7fELF" would take the E as another hex digit of the escape.
    // The fixed seed gives the same 262148 bytes on every run: 4 of ELF magic and 262144 of random
    // data.
    release_ = "\x7f" "ELF" + testing::random_bytes(256 * 1024, 11);
    executable_ = dir_ / "lumenkiln";
    std::ofstream(executable_, std::ios::binary) << "\x7f" "ELF running program";
    fs::permissions(executable_, fs::perms(0755));
  }

  // Checks against a manifest that announces `version` with `signature` and
  // returns the update found.
  Update find_update(const std::string& signature, bool require_signed_version = true,
                     const std::string& version = "0.2.0") {
    ScriptedResponse manifest;
    // The values are pasted in without JSON escaping, so a version or signature must not contain
    // quotes or backslashes; base64 text has none.
    manifest.body = R"({"version": ")" + version + R"(", "url": ")" + trusted(kFilePath) + R"(", "signature": ")" +
                    signature + R"("})";
    site_.server.respond("/updates/latest.json", manifest);
    UpdaterSettings settings{{trusted("/updates/latest.json")}, key_.public_key_base64(), require_signed_version,
                             "passive"};
    // The running version is 0.1.2, below both versions the tests announce (0.2.0 and 0.3.0), so
    // the check has an update to report.
    UpdaterBuilder builder(settings, "0.1.2", site_.overrides());
    builder.set_install_target(file_install_target(executable_));
    // Left unset, the builder keeps its own limit.
    if (max_release_) builder.set_max_release_bytes(*max_release_);
    builder.set_timeout(20s).set_client_hook([this](ClientBuilder& c) {
      ++hooked_;
      // The list of previous URLs includes the first one requested. At the third redirect it holds
      // 3 and the redirect is followed; at the fourth it holds 4 and the client stops.
      c.redirect_policy([](const boost::urls::url_view&, std::span<const boost::urls::url> previous) {
        return previous.size() > 3 ? RedirectAction::Stop : RedirectAction::Follow;
      });
    });
    auto found = builder.build()->check();
    // The outer level tells whether the check succeeded, the inner one whether it found an update;
    // both are needed here.
    EXPECT_TRUE(found && *found);
    return **found;
  }

  // The default comment names the version that find_update announces by default, so a release
  // signed this way also passes the signed version rule. A tab separates the comment's fields.
  std::string sign(std::string_view data, std::string_view comment = "timestamp:1\tversion:0.2.0",
                   bool prehashed = false) const {
    return key_.signature_base64(as_bytes(data), comment, prehashed);
  }

  void serve_release(ScriptedResponse r) { site_.server.respond(kFilePath, std::move(r)); }
  void serve_release() {
    ScriptedResponse r;
    r.body = release_;
    serve_release(r);
  }

  TestSite site_;
  MinisignTestKey key_;
  std::string release_;
  test_support::TempDir temp_;
  // Members are initialised in the order of declaration, so temp_ has to stand before dir_.
  const fs::path dir_ = temp_.path();
  fs::path executable_;
  std::optional<std::uint64_t> max_release_;
  int hooked_ = 0;
};

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(UpdateDownloadTest, DownloadsReportsProgressAndVerifies) {
  serve_release();
  Update update = find_update(sign(release_));
  Progress p;
  auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_TRUE(bytes) << updater_error_message(bytes.error());
  EXPECT_EQ(as_text(*bytes), release_);

  EXPECT_GT(p.chunks.size(), 1u);
  EXPECT_EQ(p.received(), release_.size());
  // Every chunk carries the total announced for the whole body, not a running count.
  for (const auto& c : p.chunks) EXPECT_EQ(c.second, release_.size());
  EXPECT_EQ(p.finished, 1);
  EXPECT_EQ(p.chunks_before_finish, p.chunks.size());

  // The download came after the manifest check, so its request is the last one recorded.
  auto request = site_.server.requests().back();
  EXPECT_EQ(request.target, kFilePath);
  EXPECT_EQ(request.headers["accept"], "application/octet-stream");
  EXPECT_EQ(request.headers["user-agent"], "lumenkiln-updater/0.1.2");
  EXPECT_EQ(hooked_, 2);  // the check's client and the download's
}

TEST_F(UpdateDownloadTest, TheTotalIsOnlyAPlainUnsigned64BitLength) {
  using Framing = ScriptedResponse::Framing;
  const std::string n = std::to_string(release_.size());
  const std::uint64_t size = release_.size();
  struct Row {
    const char* name;
    Framing framing;
    std::optional<std::string> content_length;  // sent exactly as written
    std::optional<std::uint64_t> total;
  } rows[] = {
      {"chunked, no length", Framing::Chunked, std::nullopt, std::nullopt},
      {"until close, no length", Framing::CloseDelimited, std::nullopt, std::nullopt},
      {"digits", Framing::AsGiven, n, size},
      {"plus sign", Framing::AsGiven, "+" + n, size},
      // The transfer still reads that many bytes; the rule gives no total.
      {"trailing letters", Framing::AsGiven, n + "abc", std::nullopt},
      {"beyond 64 bits", Framing::CloseDelimited, "99999999999999999999999", std::nullopt},
  };
  // The download must succeed in every row: a missing or unusable length only takes the total away
  // from the progress reports and does not change the bytes received.
  for (const auto& row : rows) {
    ScriptedResponse r;
    r.framing = row.framing;
    r.body = release_;
    if (row.content_length) r.headers.emplace_back("Content-Length", *row.content_length);
    serve_release(r);
    Update update = find_update(sign(release_));
    Progress p;
    auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
    ASSERT_TRUE(bytes) << row.name << ": " << updater_error_message(bytes.error());
    EXPECT_EQ(p.received(), size) << row.name;
    ASSERT_FALSE(p.chunks.empty()) << row.name;
    for (const auto& c : p.chunks) EXPECT_EQ(c.second, row.total) << row.name;
  }
}

// Half of 262148 is 131074, so between 1 and 131074 bytes may be reported. The total still shows
// the full announced length, and the finish callback must not run for a partial body.
TEST_F(UpdateDownloadTest, ABodyCutHalfwayFailsAfterTheChunksReceived) {
  ScriptedResponse r;
  r.body = release_;
  r.cut_after = release_.size() / 2;
  serve_release(r);
  Update update = find_update(sign(release_));
  Progress p;
  auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), UpdaterError::Network);
  EXPECT_GT(p.received(), 0u);
  EXPECT_LE(p.received(), release_.size() / 2);
  for (const auto& c : p.chunks) EXPECT_EQ(c.second, release_.size());
  EXPECT_EQ(p.finished, 0);
}

TEST_F(UpdateDownloadTest, AReleaseLongerThanTheBuildsLimitIsRefusedAtItsLength) {
  // Announced only: the client stops at the head, before any body byte.
  ScriptedResponse huge;
  // AsGiven sends the header as written, so the response can announce one byte more than the limit
  // while its real body is only 262148 bytes.
  huge.framing = ScriptedResponse::Framing::AsGiven;
  huge.headers.emplace_back("Content-Length", std::to_string(MAX_RELEASE_BYTES + 1));
  huge.body = release_;
  serve_release(huge);
  Update update = find_update(sign(release_));
  Progress p;
  auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), UpdaterError::TooLarge);
  EXPECT_TRUE(p.chunks.empty());
  EXPECT_EQ(p.finished, 0);

  // Exactly the limit is taken.
  max_release_ = release_.size();
  serve_release();
  // find_update copies the limit into the builder, so max_release_ has to be set before this call.
  Update at_limit = find_update(sign(release_));
  EXPECT_TRUE(at_limit.download_and_verify(nullptr, nullptr));
}

TEST_F(UpdateDownloadTest, AReleaseThatGrowsPastTheLimitIsStoppedThere) {
  using Framing = ScriptedResponse::Framing;
  // A quarter of the release is 65537 bytes. Neither framing announces a length, so the excess
  // shows only while the body arrives, and the callbacks must not be given more than the limit.
  max_release_ = release_.size() / 4;
  for (Framing framing : {Framing::Chunked, Framing::CloseDelimited}) {
    ScriptedResponse r;
    r.framing = framing;
    r.body = release_;
    serve_release(r);
    Update update = find_update(sign(release_));
    Progress p;
    auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), UpdaterError::TooLarge);
    EXPECT_LE(p.received(), *max_release_);
    EXPECT_EQ(p.finished, 0);
  }
}

TEST_F(UpdateDownloadTest, AReleaseCutOffWithoutALengthIsNotComplete) {
  ScriptedResponse r;
  // Without a length or chunk marks the body simply ends with the connection. The loss must still
  // surface as a network error; taken for a complete file, the half would run the finish callback
  // and fail later as a bad signature.
  r.framing = ScriptedResponse::Framing::CloseDelimited;
  r.body = release_;
  r.cut_after = release_.size() / 2;
  serve_release(r);
  Update update = find_update(sign(release_));
  Progress p;
  auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), UpdaterError::Network);
  EXPECT_EQ(p.finished, 0);
}

TEST_F(UpdateDownloadTest, AStatusOutside2xxFailsWithoutProgress) {
  // The update can be found before the file is scripted, because the check fetches only the
  // manifest.
  Update update = find_update(sign(release_));
  ScriptedResponse missing;
  missing.status = 404;
  // The error response has a body on purpose: the empty chunk list then proves that its bytes are
  // not reported as progress.
  missing.body = "no such file";
  serve_release(missing);
  Progress p;
  auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), UpdaterError::BadStatus);
  EXPECT_TRUE(p.chunks.empty());
  EXPECT_EQ(p.finished, 0);
}

TEST_F(UpdateDownloadTest, TheHookGovernsTheDownloadsRedirects) {
  Update update = find_update(sign(release_));
  ScriptedResponse r;
  r.body = release_;
  site_.server.respond("/mirror/4", r);
  // Builds the chain /files/lumenkiln, /mirror/1, /mirror/2, /mirror/3, /mirror/4, where only the
  // last answers with the release.
  for (int i = 0; i < 4; ++i) {
    std::string from = i == 0 ? kFilePath : "/mirror/" + std::to_string(i);
    site_.server.respond(from, redirect_response(302, "/mirror/" + std::to_string(i + 1)));
  }
  // Four hops: the test hook stops the fourth.
  Progress p;
  auto stopped = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_FALSE(stopped);
  // Stopping leaves the 302 itself as the final response, and that is outside 2xx.
  EXPECT_EQ(stopped.error(), UpdaterError::BadStatus);
  EXPECT_TRUE(p.chunks.empty());
  // Three are followed.
  site_.server.respond(kFilePath, redirect_response(302, "/mirror/2"));
  // The same Update can download again after a failure. The path now runs through /mirror/2 and
  // /mirror/3 to /mirror/4, three redirects in all.
  auto followed = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_TRUE(followed) << updater_error_message(followed.error());
  EXPECT_EQ(as_text(*followed), release_);
}

TEST_F(UpdateDownloadTest, TheUpdatesTimeOutApplies) {
  ScriptedResponse slow;
  slow.body = release_;
  slow.delay = 3s;
  serve_release(slow);
  Update update = find_update(sign(release_));
  // Set on the update after the check, this replaces the builder's 20 seconds for the download.
  // The server waits 3 seconds, far beyond 200 ms.
  update.set_timeout(200ms);
  Progress p;
  auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), UpdaterError::TimedOut);
}

TEST_F(UpdateDownloadTest, VerificationFailures) {
  // Has its own key pair and key id, so its signatures are well formed but do not belong to the
  // public key in the settings.
  MinisignTestKey stranger;
  struct Row {
    const char* name;
    std::string signature;
    UpdaterError error;
  } rows[] = {
      {"other bytes", sign(release_ + "x"), UpdaterError::BadSignature},
      {"another key", stranger.signature_base64(as_bytes(release_), "version:0.2.0"), UpdaterError::BadSignature},
      {"not a signature", "c2lnbmF0dXJl", UpdaterError::BadSignature},
      {"another version", sign(release_, "timestamp:1\tversion:0.1.9"), UpdaterError::SignedVersionMismatch},
      {"no version", sign(release_, "timestamp:1\tfile:lumenkiln"), UpdaterError::SignedVersionMissing},
  };
  serve_release();
  // The first three rows fail on the signature itself. The last two are correctly signed by the
  // right key, and only the version in the trusted comment is wrong (0.1.9 against the announced
  // 0.2.0) or absent.
  for (const auto& row : rows) {
    Update update = find_update(row.signature);
    Progress p;
    auto bytes = update.download_and_verify(p.on_chunk(), p.on_finished());
    ASSERT_FALSE(bytes) << row.name;
    EXPECT_EQ(bytes.error(), row.error) << row.name;
    // The whole body arrived before it was checked.
    EXPECT_EQ(p.finished, 1) << row.name;
    EXPECT_EQ(p.received(), release_.size()) << row.name;
  }
}

TEST_F(UpdateDownloadTest, ThePrehashedFormVerifies) {
  serve_release();
  // Also shows that a leading v in the signed version is ignored when it is compared with the
  // manifest's 0.2.0, and that the version field may stand alone.
  Update update = find_update(sign(release_, "version:v0.2.0", true));
  auto bytes = update.download_and_verify(nullptr, nullptr);
  ASSERT_TRUE(bytes) << updater_error_message(bytes.error());
  EXPECT_EQ(as_text(*bytes), release_);
}

TEST_F(UpdateDownloadTest, WithoutTheSignedVersionRuleAnyTrustedCommentDoes) {
  serve_release();
  // The same comment fails with SignedVersionMissing in VerificationFailures; only the false here
  // makes the difference.
  Update update = find_update(sign(release_, "timestamp:1\tfile:lumenkiln"), false);
  EXPECT_TRUE(update.download_and_verify(nullptr, nullptr));
}

TEST_F(UpdateDownloadTest, TheInstallerReplacesTheExecutable) {
  serve_release();
  Update update = find_update(sign(release_));
  auto bytes = update.download_and_verify(nullptr, nullptr);
  ASSERT_TRUE(bytes);
  auto installed = update.run_installer(*bytes);
  ASSERT_TRUE(installed) << updater_error_message(installed.error());
  EXPECT_EQ(read_file(executable_), release_);
  struct stat st {};
  ASSERT_EQ(::stat(executable_.c_str(), &st), 0);
  // The mask 07777 includes the setuid, setgid and sticky bits, so the new file must have exactly
  // the 0755 that SetUp gave the old one.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(UpdateDownloadTest, TheInstallerVerifiesAgainAndTakesOnlyElfFiles) {
  std::string script = "#!/bin/sh\necho not a program\n";
  // The script is correctly signed, so only its missing ELF magic can be the reason for the
  // refusal. Nothing is downloaded in this test; the installer is handed the bytes directly.
  Update script_update = find_update(sign(script));
  auto refused = script_update.run_installer(as_bytes(script));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), UpdaterError::NotAnExecutable);

  Update update = find_update(sign(release_));
  std::string tampered = release_;
  // Flips one bit of the last byte, which keeps the length and the ELF magic, so only the
  // signature can reveal the change.
  tampered.back() ^= 1;
  auto bad = update.run_installer(as_bytes(tampered));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), UpdaterError::BadSignature);

  // The signature is valid for these bytes but names 0.2.0, while the manifest announces 0.3.0.
  Update other_version = find_update(sign(release_, "version:0.2.0"), true, "0.3.0");
  auto mismatch = other_version.run_installer(as_bytes(release_));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), UpdaterError::SignedVersionMismatch);

  // After three refusals the executable still has the content SetUp wrote: a refused install must
  // leave it untouched.
  EXPECT_EQ(read_file(executable_), "\x7f" "ELF running program");
}

}  // namespace
}  // namespace lumenkiln::updater
