#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "runtime/expected.hpp"
#include "updater/http_error.hpp"
#include "updater/http_headers.hpp"

namespace lumenkiln::updater {

enum class RedirectAction { Follow, Stop };

// Decides one redirect: `next` is where the redirect points (resolved and
// normalised), `previous` every URL requested so far for this request,
// oldest first, the one that answered with the redirect last. A stopped
// redirect is handed back as the final response.
using RedirectPolicy =
    std::function<RedirectAction(const boost::urls::url_view& next, std::span<const boost::urls::url> previous)>;

// Reaching a local test server with the real trust rules: the updater's one
// test seam, given when an updater or a client is constructed. Only tests set
// these: the program itself never does, and nothing reads them from the
// environment or a file.
struct ClientTestOverrides {
  // A PEM file of the authorities to trust instead of the system's store.
  std::string ca_file;
  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" mappings: the URL still names
  // HOST and PORT, which the certificate must match.
  std::vector<std::string> connect_to;
};

// The final response of a request, once its header has arrived.
struct ResponseHead {
  unsigned status = 0;
  HeaderList headers;
  // The URL that gave this response (the last one followed).
  boost::urls::url url;
};

struct Response {
  ResponseHead head;
  std::string body;
};

// What a request does with its final response. Both are optional.
struct ResponseHandlers {
  // Called once with the final response's head; false leaves its body unread
  // and ends the request with that head as its result.
  std::function<bool(const ResponseHead& head)> on_head;
  // Called with each chunk of the body, in order; false stops the transfer,
  // which then fails with HttpError::Aborted.
  std::function<bool(std::string_view chunk)> on_body;
};

class HttpClient;

// Builds an `HttpClient`. Certificate and host-name checks are always on,
// the system's store of authorities is used, no proxy is used (not even one
// named by the environment) and only https is spoken. Without a redirect
// policy no redirect is followed.
class ClientBuilder {
 public:
  explicit ClientBuilder(ClientTestOverrides test = {});

  // The limit for the whole request, redirects and body included; none
  // means no limit.
  ClientBuilder& timeout(std::optional<std::chrono::milliseconds> limit);
  ClientBuilder& user_agent(std::string value);
  ClientBuilder& redirect_policy(RedirectPolicy policy);

  HttpClient build() const;

 private:
  ClientTestOverrides test_;
  std::optional<std::chrono::milliseconds> timeout_;
  std::string user_agent_;
  RedirectPolicy redirect_policy_;
};

// A blocking HTTPS client that follows redirects one hop at a time through
// its redirect policy. Safe to use from several threads at once; each
// request has its own connection state.
class HttpClient {
 public:
  // GET `url` with `headers`. The response of any status is a result; only
  // a failure to get one is an error. A URL (or redirect target) that is not
  // https, has no host or carries user-info is refused before any request
  // (HttpError::InvalidRequest).
  runtime::Expected<ResponseHead, HttpError> get(const boost::urls::url& url, const HeaderList& headers,
                                                 const ResponseHandlers& handlers) const;
  // The same, collecting the body in memory.
  runtime::Expected<Response, HttpError> get(const boost::urls::url& url, const HeaderList& headers) const;

  std::optional<std::chrono::milliseconds> timeout() const { return timeout_; }

 private:
  friend class ClientBuilder;
  HttpClient() = default;

  ClientTestOverrides test_;
  std::optional<std::chrono::milliseconds> timeout_;
  std::string user_agent_;
  RedirectPolicy redirect_policy_;
};

}  // namespace lumenkiln::updater
