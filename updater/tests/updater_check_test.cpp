/*
 * Runs update checks against a scripted site that answers for the trusted host, and compares what
 * comes back with what the manifest and settings call for. A test scripts a response for a path,
 * configures an UpdaterBuilder from the fixture's settings, and passes it to the fixture's
 * check(), which builds the updater and asks it for an update. The result has two layers: the
 * outer one holds an error or a value, and the value is an optional that stays empty when there is
 * nothing newer. Responses must be scripted before the check that needs them, because the check
 * blocks until it has an answer.
 */
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include "updater/manifest.hpp"
#include "updater/tests/minisign_test_key.hpp"
#include "updater/tests/network_fixture.hpp"
#include "updater/url.hpp"

namespace lumenkiln::updater {
namespace {

using namespace std::chrono_literals;
using testing::kTrustedHost;
using testing::MinisignTestKey;
using testing::redirect_response;
using testing::ScriptedResponse;
using testing::TestSite;

constexpr const char* kEndpointPath = "/updates/latest.json";

std::string trusted(std::string_view path) { return std::string("https://") + kTrustedHost + std::string(path); }

// What the application's redirect rule does: at most three hops, each to
// the trusted host over https.
RedirectAction trusted_hops_only(const boost::urls::url_view& next, std::span<const boost::urls::url> previous) {
  // The list of previous addresses includes the one the request started from, so its size is the
  // number of the hop being decided. On the third hop it holds 3 and the hop is followed; on the
  // fourth it holds 4 and the rule stops.
  if (previous.size() > 3) return RedirectAction::Stop;
  return next.scheme() == "https" && next.host() == kTrustedHost ? RedirectAction::Follow : RedirectAction::Stop;
}

// Builds a manifest without a platforms table, with url and signature at the top level. The
// version goes in unescaped, so callers must pass text that needs no JSON escaping. A check just
// carries the signature along; decoding it is left to Update's verify().
std::string flat_manifest(std::string_view version) {
  return R"({"version": ")" + std::string(version) + R"(", "notes": "Notes", "pub_date": "2024-05-01T10:20:30Z",
             "url": ")" + trusted("/files/lumenkiln") + R"(", "signature": "c2ln"})";
}

class UpdaterCheckTest : public ::testing::Test {
 protected:
  // The values are filled in by position, so their order must follow the fields of
  // UpdaterSettings: endpoints, public key, require_signed_version, install_mode.
  UpdaterSettings settings() const { return {{trusted(kEndpointPath)}, key_.public_key_base64(), true, "passive"}; }

  // The site's overrides make requests for the trusted host arrive at site_.server, so a builder
  // made without them would not see the scripted responses.
  UpdaterBuilder builder(std::string current = "0.1.2") const {
    return UpdaterBuilder(settings(), std::move(current), site_.overrides());
  }

  // Calling this again changes the answer for the next check, which the table tests rely on when
  // they serve one row after another.
  void serve(std::string body, unsigned status = 200) {
    ScriptedResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    site_.server.respond(kEndpointPath, r);
  }

  // Takes the builder by value so that a test can move in one it has configured. The Update it
  // returns outlives the updater built here, which works because updates hold the shared
  // configuration themselves.
  runtime::Expected<std::optional<Update>, UpdaterError> check(UpdaterBuilder b) const {
    auto updater = b.build();
    // An ASSERT macro returns without a value and so cannot be used in a function that returns
    // one. The failure is recorded here, and the next line hands the build error on instead of
    // dereferencing it.
    EXPECT_TRUE(updater);
    if (!updater) return runtime::Unexpected(updater.error());
    return updater->check();
  }
  runtime::Expected<std::optional<Update>, UpdaterError> check() const { return check(builder()); }

  // GoogleTest constructs a new fixture for each test, so scripted responses and recorded requests
  // do not carry over, and request counts start at zero.
  TestSite site_;
  MinisignTestKey key_;
};

TEST_F(UpdaterCheckTest, AsksTheEndpointForJson) {
  // The served version equals the current one. The check succeeds without an update, and the
  // request is what matters here.
  serve(flat_manifest("0.1.2"));
  ASSERT_TRUE(check());
  auto requests = site_.server.requests();
  // Must stop the test on a mismatch, since the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kEndpointPath);
  EXPECT_EQ(requests[0].headers["accept"], "application/json");
  EXPECT_EQ(requests[0].headers["user-agent"], "lumenkiln-updater/0.1.2");
}

// A caller's Accept value has to take the place of the default, not travel beside it.
// Update::download_and_verify keeps the same rule for its own default.
TEST_F(UpdaterCheckTest, AnAcceptHeaderOfItsOwnReplacesTheUpdatersOne) {
  serve(flat_manifest("0.1.2"));
  auto b = builder();
  b.add_header("Accept", "application/vnd.lumenkiln+json");
  ASSERT_TRUE(check(std::move(b)));
  EXPECT_EQ(site_.server.requests().at(0).headers["accept"], "application/vnd.lumenkiln+json");
}

TEST_F(UpdaterCheckTest, NoContentMeansNoUpdate) {
  // An empty body is not valid JSON, so this passes only if the 204 status settles the matter
  // before any parsing.
  serve("", 204);
  auto result = check();
  ASSERT_TRUE(result);
  // The outer value is present, meaning no error, while the optional inside it is empty, meaning
  // no update.
  EXPECT_FALSE(*result);
}

TEST_F(UpdaterCheckTest, OnlyAStrictlyHigherVersionIsAnUpdate) {
  // The rows follow semantic-version precedence, not text order. 0.1.10 beats 0.1.9 because 10 is
  // greater than 9, though as text it sorts lower; likewise beta.2 ranks below beta.11. A
  // pre-release ranks below its release, so 0.1.2-beta does not update 0.1.2, but 0.1.2 does
  // update 0.1.2-beta. Leading "v" characters are dropped from the version reported.
  struct Row {
    const char* announced;
    const char* current;
    std::optional<std::string> update;  // the update's version text, if any
  } rows[] = {
      {"0.1.2", "0.1.2", std::nullopt},
      {"0.1.1", "0.1.2", std::nullopt},
      {"0.0.9", "0.1.2", std::nullopt},
      {"v0.2.0", "0.1.2", "0.2.0"},
      {"vv0.2.0", "0.1.2", "0.2.0"},
      {"0.1.2-beta", "0.1.2", std::nullopt},
      {"0.1.3-beta", "0.1.2", "0.1.3-beta"},
      {"0.1.2", "0.1.2-beta", "0.1.2"},
      {"0.1.2-beta.2", "0.1.2-beta.11", std::nullopt},
      {"0.1.10", "0.1.9", "0.1.10"},
      {"1.0.0", "0.1.2", "1.0.0"},
  };
  for (const auto& row : rows) {
    serve(flat_manifest(row.announced));
    auto result = check(builder(row.current));
    ASSERT_TRUE(result) << row.announced;
    // Comparing presence first, with ASSERT, keeps the line below from dereferencing an empty
    // optional when an expected update is missing.
    ASSERT_EQ(result->has_value(), row.update.has_value()) << row.announced << " vs " << row.current;
    if (row.update) {
      EXPECT_EQ((*result)->version(), *row.update);
    }
  }
}

TEST_F(UpdaterCheckTest, TheUpdateCarriesWhatTheInstallNeeds) {
  serve(flat_manifest("v0.2.0"));
  // Counts hook calls. One endpoint that answers at once needs one client, so the check should
  // leave this at 1.
  int hooked = 0;
  auto b = builder();
  b.set_timeout(20s).set_client_hook([&](ClientBuilder&) { ++hooked; });
  auto result = check(std::move(b));
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result);
  // The first star unwraps the Expected, the second the optional; both were asserted just above.
  const Update& u = **result;
  EXPECT_EQ(u.current_version(), "0.1.2");
  EXPECT_EQ(u.version(), "0.2.0");
  EXPECT_EQ(u.notes(), "Notes");
  EXPECT_EQ(u.download_url().buffer(), trusted("/files/lumenkiln"));
  EXPECT_EQ(u.signature(), "c2ln");
  EXPECT_EQ(u.timeout(), std::chrono::milliseconds(20s));
  EXPECT_EQ(u.pubkey(), key_.public_key_base64());
  EXPECT_TRUE(u.require_signed_version());
  EXPECT_EQ(u.install_mode(), "passive");
  EXPECT_TRUE(u.client_hook());
  EXPECT_EQ(hooked, 1);

  // A copy shares the constant configuration but has its own time-out, so changing the copy must
  // leave the original at 20 seconds.
  Update copy = u;
  copy.set_timeout(300s);
  EXPECT_EQ(copy.timeout(), std::chrono::milliseconds(300s));
  EXPECT_EQ(u.timeout(), std::chrono::milliseconds(20s));
}

TEST_F(UpdaterCheckTest, NotesMayBeAbsent) {
  // This manifest leaves out pub_date as well as notes, so neither is required. Missing notes must
  // come back as an empty optional.
  serve(R"({"version": "0.2.0", "url": "https://h/x", "signature": "s"})");
  auto result = check();
  ASSERT_TRUE(result && *result);
  EXPECT_FALSE((*result)->notes());
}

TEST_F(UpdaterCheckTest, ThePlatformEntryIsChosenByKey) {
  // The top-level url and signature are there to be passed over: once a platforms table is
  // present, its matching entry must win, so "flat" is never the expected result. The expected
  // values both come from linux-x86_64 entries, which ties this test to that platform.
  serve(R"({"version": "0.2.0", "url": "https://h/flat", "signature": "flat", "platforms": {
    "linux-x86_64-appimage": {"url": "https://h/appimage", "signature": "appimage"},
    "linux-x86_64": {"url": "https://h/plain", "signature": "plain"},
    "windows-x86_64": {"url": "https://h/win", "signature": "win"}}})");
  auto result = check();
  ASSERT_TRUE(result && *result);
  // A program built without an installer kind takes the key without one.
  std::string expected = recorded_installer_kind() == "appimage" ? "appimage" : "plain";
  // Signature and address are both compared, since they must come from the same entry; a signature
  // paired with another entry's file would fail at verification.
  EXPECT_EQ((*result)->signature(), expected);
  EXPECT_EQ((*result)->download_url().buffer(), "https://h/" + expected);
}

TEST_F(UpdaterCheckTest, FailuresAreErrors) {
  // The 404 and 500 rows carry a good, newer manifest, so they pass only if the status is judged
  // before the body. "0.2" lacks its third number, and 30 February is well-formed text but no real
  // day. The last two rows announce a newer version, which is what makes a missing platform entry
  // an error.
  struct Row {
    const char* name;
    unsigned status;
    std::string body;
    UpdaterError error;
  } rows[] = {
      {"not found", 404, flat_manifest("0.2.0"), UpdaterError::BadStatus},
      {"server error", 500, flat_manifest("0.2.0"), UpdaterError::BadStatus},
      {"not json", 200, "<html>", UpdaterError::InvalidManifest},
      {"bad version", 200, flat_manifest("0.2"), UpdaterError::InvalidManifest},
      {"bad pub_date", 200,
       R"({"version": "0.2.0", "pub_date": "2024-02-30T00:00:00Z", "url": "https://h/x", "signature": "s"})",
       UpdaterError::InvalidManifest},
      {"no platform entry", 200,
       R"({"version": "0.2.0", "platforms": {"windows-x86_64": {"url": "https://h/x", "signature": "s"}}})",
       UpdaterError::NoPlatformEntry},
      {"only another kind", 200,
       R"({"version": "0.2.0", "platforms": {"linux-x86_64-deb": {"url": "https://h/x", "signature": "s"}}})",
       UpdaterError::NoPlatformEntry},
  };
  for (const auto& row : rows) {
    serve(row.body, row.status);
    auto result = check();
    ASSERT_FALSE(result) << row.name;
    EXPECT_EQ(result.error(), row.error) << row.name;
  }
}

TEST_F(UpdaterCheckTest, TheManifestIsReadUpToOneMebibyte) {
  using Framing = ScriptedResponse::Framing;
  // A valid manifest padded with spaces to `size` bytes.
  auto padded = [](std::size_t size) {
    std::string body = flat_manifest("0.2.0");
    // JSON allows trailing spaces, so the padded manifest still parses. The size must be at least
    // the manifest's own length, because the unsigned subtraction would otherwise wrap to a huge
    // count.
    body.append(size - body.size(), ' ');
    return body;
  };
  // The two sizes sit on either side of the limit, so an off-by-one in either direction fails a
  // row. Chunked and close-delimited bodies announce no length, so there the limit has to be
  // enforced by counting bytes as they arrive.
  struct Row {
    const char* name;
    Framing framing;
    std::string body;
    std::optional<std::string> content_length;  // sent as written, with AsGiven
    bool taken;
  } rows[] = {
      {"exactly the limit", Framing::ContentLength, padded(MAX_MANIFEST_BYTES), std::nullopt, true},
      {"one byte more", Framing::ContentLength, padded(MAX_MANIFEST_BYTES + 1), std::nullopt, false},
      {"more, chunked", Framing::Chunked, padded(MAX_MANIFEST_BYTES + 1), std::nullopt, false},
      {"more, until close", Framing::CloseDelimited, padded(MAX_MANIFEST_BYTES + 1), std::nullopt, false},
      // Refused at the head: the short body that follows is never read.
      {"announced only", Framing::AsGiven, flat_manifest("0.2.0"), std::to_string(MAX_MANIFEST_BYTES + 1), false},
  };
  for (const auto& row : rows) {
    ScriptedResponse r;
    r.framing = row.framing;
    r.body = row.body;
    if (row.content_length) r.headers.emplace_back("Content-Length", *row.content_length);
    site_.server.respond(kEndpointPath, r);
    auto result = check();
    if (row.taken) {
      ASSERT_TRUE(result) << row.name << ": " << updater_error_message(result.error());
      EXPECT_TRUE(*result) << row.name;
    } else {
      ASSERT_FALSE(result) << row.name;
      EXPECT_EQ(result.error(), UpdaterError::TooLarge) << row.name;
    }
  }
}

TEST_F(UpdaterCheckTest, AManifestCutOffWithoutALengthIsAnError) {
  ScriptedResponse r;
  r.framing = ScriptedResponse::Framing::CloseDelimited;
  r.body = flat_manifest("0.2.0") + std::string(4096, ' ');
  // The cut falls within the 4096 spaces of padding, so the bytes that arrive already hold the
  // complete JSON text and would parse. The error must therefore come from the way the connection
  // ends.
  r.cut_after = r.body.size() - 100;
  site_.server.respond(kEndpointPath, r);
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), UpdaterError::Network);
}

TEST_F(UpdaterCheckTest, AnOlderReleaseWithoutAnEntryForThisPlatformIsNoUpdate) {
  // 0.1.0 is older than the current 0.1.2, so the version comparison has to come before the
  // platform lookup. With 0.2.0 the same gap is NoPlatformEntry.
  serve(R"({"version": "0.1.0", "platforms": {"windows-x86_64": {"url": "https://h/x", "signature": "s"}}})");
  auto result = check();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

TEST_F(UpdaterCheckTest, TheHookDecidesRedirects) {
  serve(flat_manifest("0.2.0"));
  for (const char* hop : {"/r1", "/r2", "/r3", "/r4"}) {
    // Links /r1 to /r2, /r2 to /r3, /r3 to /r4, and /r4 to the manifest. For "/r1", hop[2] is '1';
    // adding 1 gives an int, which the cast turns back into the character '2'.
    std::string next = hop == std::string("/r4") ? kEndpointPath : std::string("/r") + char(hop[2] + 1);
    site_.server.respond(hop, redirect_response(302, trusted(next)));
  }
  // Replaces the endpoint from the settings with the given start, so the start alone decides the
  // number of redirects: three from /r2, four from /r1.
  auto via = [&](const char* start) {
    auto b = builder();
    EXPECT_TRUE(b.set_endpoints({*parse_absolute_url(trusted(start))}));
    b.set_client_hook([](ClientBuilder& c) { c.redirect_policy(trusted_hops_only); });
    return check(std::move(b));
  };

  // Three redirects are followed.
  auto three = via("/r2");
  ASSERT_TRUE(three) << updater_error_message(three.error());
  EXPECT_TRUE(*three);
  // A fourth is not, and the redirect answer fails the status test.
  auto four = via("/r1");
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error(), UpdaterError::BadStatus);
  // One to an untrusted address ends it the same way.
  site_.server.respond("/away", redirect_response(302, "https://other.example.test/updates/latest.json"));
  // This hop uses https and is the first one, so the host comparison alone stops it.
  auto away = via("/away");
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error(), UpdaterError::BadStatus);
}

TEST_F(UpdaterCheckTest, TheRequestTimeOutApplies) {
  ScriptedResponse slow;
  // The delay is far longer than the 200 ms limit set below, so a slow machine should not blur the
  // outcome. The error must be TimedOut, distinct from Network.
  slow.delay = 3s;
  site_.server.respond(kEndpointPath, slow);
  auto b = builder();
  b.set_timeout(200ms);
  auto result = check(std::move(b));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), UpdaterError::TimedOut);
}

TEST_F(UpdaterCheckTest, TheNextEndpointIsTriedAfterAFailure) {
  serve(flat_manifest("0.2.0"));
  ScriptedResponse down;
  down.status = 503;
  site_.server.respond("/down.json", down);
  auto b = builder();
  ASSERT_TRUE(b.set_endpoints({*parse_absolute_url(trusted("/down.json")), *parse_absolute_url(trusted(kEndpointPath))}));
  auto result = check(std::move(b));
  ASSERT_TRUE(result && *result);
  // Two requests show that the failing endpoint was asked first and that its 503 did not end the
  // check.
  EXPECT_EQ(site_.server.requests().size(), 2u);
}

TEST_F(UpdaterCheckTest, TheBuilderRefusesWhatCannotWork) {
  auto http = builder();
  auto refused = http.set_endpoints({*parse_absolute_url("http://updates.example.test/updates/latest.json")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), UpdaterError::InsecureEndpoint);
  // The builder started with a valid https endpoint, yet a refused list still makes build() fail.
  // A caller who ignores the setter's result cannot go on with the old list unnoticed.
  EXPECT_EQ(http.build().error(), UpdaterError::InsecureEndpoint);

  // An http endpoint in the settings is refused unless the list is replaced.
  auto s = settings();
  s.endpoints = {"http://updates.example.test/updates/latest.json"};
  UpdaterBuilder from_settings(s, "0.1.2");
  EXPECT_EQ(from_settings.build().error(), UpdaterError::InsecureEndpoint);
  // A valid list clears the error left by the one in the settings, so the endpoints are judged by
  // the last list given.
  ASSERT_TRUE(from_settings.set_endpoints({*parse_absolute_url(trusted(kEndpointPath))}));
  EXPECT_TRUE(from_settings.build());

  auto none = builder();
  // The setter accepts an empty list; the missing endpoint is reported by build().
  ASSERT_TRUE(none.set_endpoints({}));
  EXPECT_EQ(none.build().error(), UpdaterError::NoEndpoints);
  EXPECT_EQ(builder("0.1").build().error(), UpdaterError::InvalidCurrentVersion);
  auto bad_key = settings();
  // The key is decoded at build time, so a bad one surfaces before anything is requested or
  // downloaded.
  bad_key.pubkey = "bm90IGEga2V5";
  EXPECT_EQ(UpdaterBuilder(bad_key, "0.1.2").build().error(), UpdaterError::InvalidPublicKey);
  auto bad_header = builder();
  // A line break inside a value would end the header line and start another in the request.
  // add_header reports nothing here; the refusal comes from build().
  bad_header.add_header("X-Bad", "a\r\nb");
  EXPECT_EQ(bad_header.build().error(), UpdaterError::InvalidHeader);
}

}  // namespace
}  // namespace lumenkiln::updater
