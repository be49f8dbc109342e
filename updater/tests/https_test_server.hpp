#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/tests/test_pki.hpp"

namespace lumenkiln::updater::testing {

// One scripted answer of the test server.
struct ScriptedResponse {
  enum class Framing {
    ContentLength,   // a "Content-Length" header is added; the connection stays open
    Chunked,         // chunked transfer coding, no length
    CloseDelimited,  // no length header is added; the body ends when the connection closes
    AsGiven,         // only the headers given; the connection stays open
  };

  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::ContentLength;
  // Waited before the head is sent.
  std::chrono::milliseconds delay{0};
  // Sends only this many body bytes, then drops the connection without a
  // TLS close.
  std::optional<std::size_t> cut_after;
  // When set: after `pause_after` bytes of the body as sent (chunk coding
  // included) have gone out, `pause` runs on the server's thread, and the
  // rest follows when it returns. The server answers nothing else meanwhile.
  std::function<void()> pause;
  std::size_t pause_after = 0;
};

ScriptedResponse redirect_response(unsigned status, std::string location);

struct RecordedRequest {
  std::string method;
  std::string target;
  // Names in lower case.
  std::map<std::string, std::string> headers;
};

// An HTTPS/1.1 server on 127.0.0.1 with a port of its own, answering each
// request target (path and query) with its scripted response, or 404. It
// runs on a thread of its own until destroyed.
class HttpsTestServer {
 public:
  explicit HttpsTestServer(const TestCertificate& certificate);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  unsigned short port() const;
  // The connect-to mapping that sends https://HOST/ (port 443) here.
  std::string connect_to(std::string_view host) const;

  void respond(std::string target, ScriptedResponse response);
  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenkiln::updater::testing
