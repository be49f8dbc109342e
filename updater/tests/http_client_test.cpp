/*
 * Tests the updater's HTTP client against an HTTPS server under the tests' control. A test usually
 * scripts responses by request target, builds a client from builder() and then checks two sides:
 * what the client returned and which requests the server recorded. The second side matters most
 * for refusals, where the point is that no request went out. Tests about certificates or failed
 * connections make their own ClientTestOverrides to send kTrustedHost elsewhere.
 */
#include "updater/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/tests/loopback.hpp"
#include "updater/tests/network_fixture.hpp"
#include "updater/url.hpp"

namespace lumenkiln::updater {
namespace {

using namespace std::chrono_literals;
using testing::kOtherHost;
using testing::kTrustedHost;
using testing::redirect_response;
using testing::ScriptedResponse;
using testing::TestSite;

// `text` must parse, as the result is dereferenced unchecked. Parsing also drops an empty
// user-info, so a test that needs the address untouched has to build the URL directly.
boost::urls::url url(std::string_view text) { return *parse_absolute_url(text); }

std::string trusted(std::string_view path) { return std::string("https://") + kTrustedHost + std::string(path); }

// gtest makes a new fixture object, and with it a new site_, for each test. Requests add up within
// a test, which the counts below depend on.
class HttpClientTest : public ::testing::Test {
 protected:
  ClientBuilder builder() const { return ClientBuilder(site_.overrides()); }

  TestSite site_;
};

TEST_F(HttpClientTest, SendsAGetWithTheHeadersAndReturnsTheResponse) {
  ScriptedResponse ok;
  ok.headers.emplace_back("X-Answer", "42");
  ok.body = "hello";
  // The query is part of the target under which a response is scripted.
  site_.server.respond("/file?x=1", ok);

  auto client = builder().user_agent("lumenkiln-updater/0.1.2").build();
  auto response = client.get(url(trusted("/file?x=1")), {{"Accept", "application/json"}});
  ASSERT_TRUE(response) << http_error_message(response.error());
  EXPECT_EQ(response->head.status, 200u);
  // The header was scripted as "X-Answer": the lookup must ignore case.
  EXPECT_EQ(find_header(response->head.headers, "x-answer"), "42");
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(response->head.url.buffer(), trusted("/file?x=1"));

  auto requests = site_.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/file?x=1");
  EXPECT_EQ(requests[0].headers["host"], kTrustedHost);
  EXPECT_EQ(requests[0].headers["accept"], "application/json");
  EXPECT_EQ(requests[0].headers["user-agent"], "lumenkiln-updater/0.1.2");
  // Pins down that the client offers no content encoding of its own accord.
  EXPECT_FALSE(requests[0].headers.contains("accept-encoding"));
}

TEST_F(HttpClientTest, AnyStatusIsAResponse) {
  for (unsigned status : {204u, 404u, 500u}) {
    ScriptedResponse r;
    r.status = status;
    // By the HTTP standard a 204 response has no body, so none is scripted for it.
    r.body = status == 204 ? "" : "body";
    site_.server.respond("/s", r);
    auto response = builder().build().get(url(trusted("/s")), {});
    // An HTTP error status still counts as success for the client; its error values are for
    // requests that got no complete response.
    ASSERT_TRUE(response) << status;
    EXPECT_EQ(response->head.status, status);
  }
}

TEST_F(HttpClientTest, WithoutAPolicyRedirectsAreReturned) {
  site_.server.respond("/a", redirect_response(302, "/b"));
  auto response = builder().build().get(url(trusted("/a")), {});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->head.status, 302u);
  // A single request shows that "/b" was not fetched behind the caller's back.
  EXPECT_EQ(site_.server.requests().size(), 1u);
}

TEST_F(HttpClientTest, ThePolicySeesEveryHopWithTheUrlsRequestedSoFar) {
  // Relative, absolute and cross-host locations, each redirect status.
  site_.server.respond("/a", redirect_response(301, "b"));
  site_.server.respond("/b", redirect_response(302, std::string("https://") + kOtherHost + "/c"));
  site_.server.respond("/c", redirect_response(307, trusted("/d?q=1")));
  site_.server.respond("/d?q=1", redirect_response(308, "/final"));
  ScriptedResponse done;
  done.body = "arrived";
  site_.server.respond("/final", done);

  // Each entry holds the address about to be requested and those requested before it, copied to
  // strings so that they can be compared once the request is over.
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  auto client = builder()
                    .redirect_policy([&](const boost::urls::url_view& next, std::span<const boost::urls::url> previous) {
                      std::vector<std::string> history;
                      for (const auto& u : previous) history.emplace_back(u.buffer());
                      calls.emplace_back(std::string(next.buffer()), history);
                      return RedirectAction::Follow;
                    })
                    .build();
  auto response = client.get(url(trusted("/a")), {});
  ASSERT_TRUE(response) << http_error_message(response.error());
  EXPECT_EQ(response->head.status, 200u);
  EXPECT_EQ(response->body, "arrived");
  EXPECT_EQ(response->head.url.buffer(), trusted("/final"));

  std::string other_c = std::string("https://") + kOtherHost + "/c";
  // Each call sees one more earlier address than the last, oldest first, and the next address is
  // not yet among them. Relative locations arrive already resolved: "b" from "/a" is "/b" on the
  // same host.
  decltype(calls) expected{
      {trusted("/b"), {trusted("/a")}},
      {other_c, {trusted("/a"), trusted("/b")}},
      {trusted("/d?q=1"), {trusted("/a"), trusted("/b"), other_c}},
      {trusted("/final"), {trusted("/a"), trusted("/b"), other_c, trusted("/d?q=1")}},
  };
  EXPECT_EQ(calls, expected);
  auto requests = site_.server.requests();
  // Four redirects and the final response make five requests. The third one, "/c", went to the
  // other host, so its Host header must have changed too.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[2].headers["host"], kOtherHost);
}

TEST_F(HttpClientTest, AStoppedRedirectIsTheFinalResponse) {
  site_.server.respond("/a", redirect_response(302, "/b"));
  site_.server.respond("/b", redirect_response(303, "/c"));
  int calls = 0;
  auto client = builder()
                    .redirect_policy([&](const boost::urls::url_view&, std::span<const boost::urls::url> previous) {
                      ++calls;
                      // At the first call `previous` holds only "/a", so 1 < 2 follows. At the
                      // second it holds "/a" and "/b", and 2 < 2 is false, so the client stops
                      // with the answer of "/b".
                      return previous.size() < 2 ? RedirectAction::Follow : RedirectAction::Stop;
                    })
                    .build();
  auto response = client.get(url(trusted("/a")), {});
  ASSERT_TRUE(response);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(response->head.status, 303u);
  EXPECT_EQ(find_header(response->head.headers, "location"), "/c");
  // The body of the stopped redirect is delivered as well, not just its head.
  EXPECT_EQ(response->body, "moved");
  EXPECT_EQ(response->head.url.buffer(), trusted("/b"));
  EXPECT_EQ(site_.server.requests().size(), 2u);
}

TEST_F(HttpClientTest, RedirectsThatCannotBeFollowedAreReturned) {
  // No Location, a Location that is not a URL, a status that is no redirect.
  ScriptedResponse no_location;
  no_location.status = 302;
  site_.server.respond("/none", no_location);
  site_.server.respond("/bad", redirect_response(302, "https://bad host/"));
  site_.server.respond("/300", redirect_response(300, "/x"));
  int calls = 0;
  auto client = builder()
                    .redirect_policy([&](const boost::urls::url_view&, std::span<const boost::urls::url>) {
                      ++calls;
                      return RedirectAction::Follow;
                    })
                    .build();
  for (const char* path : {"/none", "/bad", "/300"}) {
    auto response = client.get(url(trusted(path)), {});
    ASSERT_TRUE(response) << path;
    // std::string makes this a comparison of texts; two const char pointers would be compared by
    // address.
    EXPECT_EQ(response->head.status, path == std::string("/300") ? 300u : 302u) << path;
  }
  // The policy is asked only about redirects that could be followed, so Follow has no effect on
  // these three.
  EXPECT_EQ(calls, 0);
}

TEST_F(HttpClientTest, OnlyHttpsIsSpoken) {
  site_.server.respond("/a", redirect_response(302, std::string("http://") + kTrustedHost + "/b"));
  auto client = builder()
                    .redirect_policy([](const boost::urls::url_view&, std::span<const boost::urls::url>) {
                      return RedirectAction::Follow;
                    })
                    .build();
  auto followed = client.get(url(trusted("/a")), {});
  ASSERT_FALSE(followed);
  // The policy said Follow, yet the http address is still refused: a policy cannot widen what the
  // client speaks. The caller gets an error here and not the 302.
  EXPECT_EQ(followed.error(), HttpError::InvalidRequest);
  auto plain = client.get(url(std::string("http://") + kTrustedHost + "/a"), {});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), HttpError::InvalidRequest);
  // Only the first "/a" arrived; neither http address led to a recorded request.
  EXPECT_EQ(site_.server.requests().size(), 1u);
}

TEST_F(HttpClientTest, NoCredentialIsEverSent) {
  ScriptedResponse ok;
  ok.body = "ok";
  site_.server.respond("/cred", ok);
  site_.server.respond("/hop", redirect_response(302, std::string("https://:@") + kTrustedHost + "/cred"));
  auto client = builder()
                    .redirect_policy([](const boost::urls::url_view&, std::span<const boost::urls::url>) {
                      return RedirectAction::Follow;
                    })
                    .build();
  // Parsed, an empty user-info is gone: the request goes out without one,
  // and so does a redirect to such an address.
  for (const char* prefix : {"https://@", "https://:@"}) {
    auto response = client.get(url(std::string(prefix) + kTrustedHost + "/cred"), {});
    ASSERT_TRUE(response) << prefix;
    EXPECT_EQ(response->head.url.buffer(), trusted("/cred")) << prefix;
  }
  auto redirected = client.get(url(trusted("/hop")), {});
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->head.url.buffer(), trusted("/cred"));
  auto requests = site_.server.requests();
  // Two direct requests, then "/hop" and the "/cred" it leads to.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) EXPECT_FALSE(request.headers.contains("authorization")) << request.target;

  // Given as they are, user-info of any kind is refused before a request.
  for (const char* prefix : {"https://@", "https://:@", "https://user:pw@"}) {
    // Built without parse_absolute_url, so the user-info is still there when the client sees it.
    boost::urls::url raw(std::string(prefix) + kTrustedHost + "/cred");
    auto refused = client.get(raw, {});
    ASSERT_FALSE(refused) << prefix;
    EXPECT_EQ(refused.error(), HttpError::InvalidRequest) << prefix;
  }
  // Still the four from above, so the refusals came before anything was sent.
  EXPECT_EQ(site_.server.requests().size(), 4u);
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldSplitTheRequest) {
  auto client = builder().build();
  // Written out as it is, the line break would end X-Test and start a second Host header.
  auto result = client.get(url(trusted("/a")), {{"X-Test", "a\r\nHost: evil"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HttpError::InvalidRequest);
  EXPECT_TRUE(site_.server.requests().empty());
}

TEST_F(HttpClientTest, TheCertificateMustComeFromATrustedAuthorityAndNameTheHost) {
  // Each server fails just one check: `foreign` has the right name from an unknown authority,
  // `misnamed` a wrong name from the known one. Either check missing in the client would let one
  // of them through.
  testing::TestPki stranger("Unknown CA");
  testing::HttpsTestServer foreign(stranger.issue_server_certificate({kTrustedHost}));
  testing::HttpsTestServer misnamed(testing::test_trust().pki().issue_server_certificate({"wrong.example.test"}));
  for (auto* server : {&foreign, &misnamed}) {
    // Connections for kTrustedHost are sent to this server while the URL keeps its name, so the
    // certificate is checked against kTrustedHost.
    ClientTestOverrides o{testing::test_trust().ca_file(), {server->connect_to(kTrustedHost)}};
    auto result = ClientBuilder(o).build().get(url(trusted("/a")), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HttpError::Tls);
    // The handshake must fail before the request is written, so the server records none.
    EXPECT_TRUE(server->requests().empty());
  }
  // The system's store does not know the test authority.
  ClientTestOverrides system_store{"", {site_.server.connect_to(kTrustedHost)}};
  auto result = ClientBuilder(system_store).build().get(url(trusted("/a")), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HttpError::Tls);
}

TEST_F(HttpClientTest, NoConnectionIsAConnectError) {
  // Sends connections for port 443 of kTrustedHost to a loopback port that is closed.
  const std::string nothing_listens =
      std::string(kTrustedHost) + ":443:127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  ClientTestOverrides o{testing::test_trust().ca_file(), {nothing_listens}};
  auto result = ClientBuilder(o).build().get(url(trusted("/a")), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HttpError::Connect);
}

TEST_F(HttpClientTest, NoProxyIsTakenFromTheEnvironment) {
  site_.server.respond("/a", ScriptedResponse{});
  // A proxy that does not exist would make the request fail.
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  // Building and sending both happen while the variables are set, so reading them at either moment
  // would be noticed.
  auto result = builder().build().get(url(trusted("/a")), {});
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
  // Asserted only after the variables are removed: a failing ASSERT leaves the test at once and
  // would otherwise leave them set for later tests in the process.
  ASSERT_TRUE(result) << http_error_message(result.error());
  EXPECT_EQ(result->head.status, 200u);
}

TEST_F(HttpClientTest, TheTimeLimitCoversTheWholeRequest) {
  ScriptedResponse slow;
  slow.delay = 3s;
  site_.server.respond("/slow", slow);
  auto start = std::chrono::steady_clock::now();
  auto result = builder().timeout(200ms).build().get(url(trusted("/slow")), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HttpError::TimedOut);
  // The bound lies between the limit of 200 ms and the server's delay of 3 s, so it fails if the
  // client waits for the response before it reports the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  // Each hop alone is within the limit, all of them together are not.
  for (const char* hop : {"/h1", "/h2", "/h3", "/h4"}) {
    // Adds one to the digit: "/h1" leads to "/h2", and "/h4" to "/h5", which is not scripted
    // because the time should be up before that.
    auto r = redirect_response(302, std::string(hop).substr(0, 2) + char(hop[2] + 1));
    r.delay = 150ms;
    site_.server.respond(hop, r);
  }
  // One hop takes 150 ms of the 400 ms allowed. Three take 450 ms, so a limit that started afresh
  // with every hop would not expire here, but one for the whole chain does.
  auto chain = builder()
                   .timeout(400ms)
                   .redirect_policy([](const boost::urls::url_view&, std::span<const boost::urls::url>) {
                     return RedirectAction::Follow;
                   })
                   .build()
                   .get(url(trusted("/h1")), {});
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error(), HttpError::TimedOut);
}

TEST_F(HttpClientTest, TheBodyArrivesInOrderedChunks) {
  ScriptedResponse big;
  // At 307200 bytes the body is expected to need more than one chunk, which is checked at the end.
  big.body = testing::random_bytes(300 * 1024, 7);
  site_.server.respond("/big", big);
  std::string received;
  int chunks = 0;
  int heads = 0;
  ResponseHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    ++heads;
    EXPECT_EQ(find_header(head.headers, "content-length"), std::to_string(big.body.size()));
    return true;
  };
  handlers.on_body = [&](std::string_view chunk) {
    // The head must have been reported, exactly once, before the first chunk.
    EXPECT_EQ(heads, 1);
    received.append(chunk);
    ++chunks;
    return true;
  };
  // With handlers, get returns only the head; the body has gone to on_body.
  auto head = builder().build().get(url(trusted("/big")), {}, handlers);
  ASSERT_TRUE(head);
  EXPECT_EQ(received, big.body);
  EXPECT_GT(chunks, 1);
}

TEST_F(HttpClientTest, HandlersCanSkipTheBodyOrStopTheTransfer) {
  ScriptedResponse r;
  r.status = 500;
  r.body = "error page";
  site_.server.respond("/skip", r);
  ResponseHandlers skip;
  bool body_seen = false;
  // False from on_head means that the body is not wanted. That is no failure: the call still
  // returns the head.
  skip.on_head = [](const ResponseHead&) { return false; };
  // The assignment is meant: it records the call and returns true.
  skip.on_body = [&](std::string_view) { return body_seen = true; };
  auto head = builder().build().get(url(trusted("/skip")), {}, skip);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 500u);
  EXPECT_FALSE(body_seen);

  ResponseHandlers stop;
  // False from on_body, in contrast, breaks off the transfer and makes the call fail with Aborted.
  // No on_head is set, and the body is delivered all the same.
  stop.on_body = [](std::string_view) { return false; };
  auto stopped = builder().build().get(url(trusted("/skip")), {}, stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), HttpError::Aborted);
}

TEST_F(HttpClientTest, ABodyCutShortIsAnErrorAfterTheBytesReceived) {
  ScriptedResponse cut;
  cut.body = testing::random_bytes(200 * 1024, 3);
  // The server drops the connection after 102400 of the 204800 bytes.
  cut.cut_after = 100 * 1024;
  site_.server.respond("/cut", cut);
  std::string received;
  ResponseHandlers handlers;
  handlers.on_body = [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  };
  auto result = builder().build().get(url(trusted("/cut")), {}, handlers);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HttpError::Transport);
  // Chunks are handed over as they arrive, before the failure is known. A caller that stores them
  // is left with a correct beginning and must go by the result to learn that the rest is missing.
  EXPECT_EQ(received, cut.body.substr(0, received.size()));
  EXPECT_GT(received.size(), 0u);
  // An upper bound, not an exact count, as the test does not depend on how many of the sent bytes
  // the client gets to read before the drop.
  EXPECT_LE(received.size(), 100u * 1024);
}

// Without a length, only the server's TLS close ends a body; a connection
// that just drops has cut it short.
TEST_F(HttpClientTest, ABodyWithoutALengthEndsOnlyWithTheTlsClose) {
  ScriptedResponse whole;
  whole.framing = ScriptedResponse::Framing::CloseDelimited;
  whole.body = testing::random_bytes(64 * 1024, 5);
  site_.server.respond("/whole", whole);
  auto complete = builder().build().get(url(trusted("/whole")), {});
  ASSERT_TRUE(complete) << http_error_message(complete.error());
  EXPECT_EQ(complete->body, whole.body);

  // A copy of `whole` with the same framing and body, so the cut is the only difference between
  // the two cases.
  ScriptedResponse dropped = whole;
  dropped.cut_after = 32 * 1024;
  site_.server.respond("/dropped", dropped);
  std::string received;
  ResponseHandlers handlers;
  handlers.on_body = [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  };
  auto cut = builder().build().get(url(trusted("/dropped")), {}, handlers);
  // With no length to compare against, this error is the caller's only sign that bytes are
  // missing.
  ASSERT_FALSE(cut) << "a dropped connection ended the body after " << received.size() << " bytes";
  EXPECT_EQ(cut.error(), HttpError::Transport);
  EXPECT_LE(received.size(), 32u * 1024);
}

}  // namespace
}  // namespace lumenkiln::updater
