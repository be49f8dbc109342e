/*
 * Performs HTTPS GET requests through libcurl and follows redirects itself, one request per hop on
 * the same handle. HttpClient::get prepares the handle and an Exchange, then loops; during each
 * transfer the C callbacks feed the Exchange, which decides at the end of the response head
 * whether to follow, to skip the body or to stream it. Between transfers the loop turns the
 * recorded state into another hop, a result or an error. One deadline spans all hops, and an
 * exception thrown by a handler is kept until libcurl has returned.
 */
#include "updater/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

#include "updater/url.hpp"

namespace lumenkiln::updater {
namespace {

using runtime::Unexpected;
using Clock = std::chrono::steady_clock;

// The first call initialises libcurl for the process; threads that arrive meanwhile wait until it
// is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using StringList = std::unique_ptr<curl_slist, ListDeleter>;

bool append(StringList& list, const std::string& item) {
  // On failure this returns null and leaves the old list as it was, so list goes on owning it.
  curl_slist* grown = curl_slist_append(list.get(), item.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  // The old pointer was released first: for a list that already has items it equals grown, and
  // reset would free the list just extended.
  list.reset(grown);
  return true;
}

// Other 3xx codes, such as 304, are final responses.
bool is_followable_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The updater never sends credentials, so a URL with user-info of any kind
// (even an empty one, which libcurl would send as "Basic Og==") is refused.
bool is_https_with_host(const boost::urls::url_view& url) {
  return url.scheme() == "https" && url.has_authority() && !url.host().empty() && !url.has_userinfo();
}

HttpError map_curl_error(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpError::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpError::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpError::InvalidRequest;
    // Whatever is not named above, such as a connection lost in the middle of a body, counts as a
    // transport failure.
    default:
      return HttpError::Transport;
  }
}

// The state of one request across its hops. The C callbacks reach it through
// their user pointer; they never let an exception into libcurl.
struct Exchange {
  CURL* easy = nullptr;
  const ResponseHandlers* handlers = nullptr;
  const RedirectPolicy* policy = nullptr;
  // The URLs asked for so far, oldest first; back() is the current hop. The whole list is shown to
  // the policy, so it can count hops or spot a loop.
  std::vector<boost::urls::url> requested;

  // Per hop.
  HeaderList headers;
  // Set at the empty line that ends a response head other than 1xx; header lines after it are
  // trailers.
  bool head_done = false;
  // Set only for a redirect the policy accepted. Within one hop either this or final_head is set,
  // not both.
  std::optional<boost::urls::url> follow;
  std::optional<ResponseHead> final_head;
  // on_head declined the body, which is a success; aborted means that on_body refused a chunk,
  // which is an error.
  bool body_skipped = false;
  bool aborted = false;
  // The server's TLS close (close_notify) has arrived during this hop.
  bool tls_closed = false;
  std::exception_ptr failure;

  // Clears what belongs to a single hop. The list of requested URLs has to survive, and failure
  // needs no reset because get rethrows it before another hop can begin.
  void start_hop() {
    headers.clear();
    head_done = false;
    follow.reset();
    final_head.reset();
    body_skipped = false;
    aborted = false;
    tls_closed = false;
  }

  // A body that neither a length nor the chunked coding delimits ends with
  // the connection. libcurl takes any end of the connection for the end of
  // such a body, so it is whole only when the server closed TLS properly; a
  // connection that just drops has cut it short.
  bool ended_without_tls_close() const {
    // Needs final_head to be set, which the caller checks first. An HTTP/1.1 200 with neither
    // Content-Length nor chunked coding reaches the last line and counts as cut short unless
    // tls_closed is set. With "Transfer-Encoding: Chunked" the lower-cased search finds the coding
    // and the answer is false.
    long version = 0;
    curl_off_t length = -1;
    long status = final_head ? static_cast<long>(final_head->status) : 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Later HTTP versions mark the end of a body in their own framing.
    if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return false;
    // libcurl reports -1 for an unknown length; 204 and 304 have no body at all.
    if (length >= 0 || status == 204 || status == 304) return false;
    if (auto coding = find_header(final_head->headers, "transfer-encoding")) {
      if (lower_case(*coding).find("chunked") != std::string::npos) return false;
    }
    return !tls_closed;
  }

  static std::string lower_case(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  // Returns false to stop the transfer.
  bool on_header_line(std::string_view line) {
    if (head_done) return true;  // trailers after a chunked body
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      headers.clear();  // a new response begins, after an interim one
      return true;
    }
    if (!line.empty()) {
      // A line that starts with blank space continues the previous value: "X: a" followed by "  b"
      // gives "a b".
      if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
        headers.back().value += ' ';
        headers.back().value += trim(line);
        return true;
      }
      auto colon = line.find(':');
      // A line without a colon is dropped rather than failing the response.
      if (colon != std::string_view::npos) {
        headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
      }
      return true;
    }
    // The empty line ends the head, so all fields are known and the response can be judged.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {
      headers.clear();  // 1xx: the real response follows
      return true;
    }
    head_done = true;
    const boost::urls::url& current = requested.back();
    // Without a policy a redirect is a final response. The same holds when Location is missing or
    // cannot be resolved, or when the policy declines: each of these falls through to final_head.
    if (is_followable_status(status) && *policy) {
      if (auto location = find_header(headers, "location")) {
        if (auto next = resolve_location(current, *location)) {
          if ((*policy)(*next, requested) == RedirectAction::Follow) {
            follow = std::move(*next);
            return false;  // the redirect's own body is not needed
          }
        }
      }
    }
    // Moves the headers out, which is fine because head_done keeps later trailer lines from
    // touching them.
    final_head = ResponseHead{static_cast<unsigned>(status), std::move(headers), current};
    if (handlers->on_head && !handlers->on_head(*final_head)) {
      body_skipped = true;
      return false;
    }
    return true;
  }

  bool on_body(std::string_view chunk) {
    // Without a handler the chunk is dropped and the transfer goes on.
    if (!handlers->on_body || handlers->on_body(chunk)) return true;
    aborted = true;
    return false;
  }

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }
};

// libcurl goes on only if the full length is returned, so 0 stops the transfer. An exception must
// not unwind through libcurl's C frames; it is stored here and rethrown by get.
extern "C" std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t length = size * count;
  try {
    return ex->on_header_line(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    ex->failure = std::current_exception();
    return 0;
  }
}

extern "C" std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t length = size * count;
  try {
    return ex->on_body(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    ex->failure = std::current_exception();
    return 0;
  }
}

// Notes the server's close_notify alert for the exchange that owns the
// connection.
extern "C" void tls_message_cb(int write_p, int, int content_type, const void* buf, std::size_t len, SSL*,
                               void* user) {
  // Only received records count. An alert is two bytes, the level and then the description, hence
  // the index 1.
  if (write_p != 0 || content_type != SSL3_RT_ALERT || len < 2) return;
  if (static_cast<const unsigned char*>(buf)[1] == SSL_AD_CLOSE_NOTIFY) static_cast<Exchange*>(user)->tls_closed = true;
}

// Called by libcurl for each TLS context it sets up for a request.
extern "C" CURLcode ssl_context_cb(CURL*, void* context, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  SSL_CTX_set_msg_callback(ctx, tls_message_cb);
  SSL_CTX_set_msg_callback_arg(ctx, user);
  return CURLE_OK;
}

}  // namespace

ClientBuilder::ClientBuilder(ClientTestOverrides test) : test_(std::move(test)) {}

ClientBuilder& ClientBuilder::timeout(std::optional<std::chrono::milliseconds> limit) {
  timeout_ = limit;
  return *this;
}

ClientBuilder& ClientBuilder::user_agent(std::string value) {
  user_agent_ = std::move(value);
  return *this;
}

ClientBuilder& ClientBuilder::redirect_policy(RedirectPolicy policy) {
  redirect_policy_ = std::move(policy);
  return *this;
}

// Copies the settings, so the builder can be changed or used again without affecting clients
// already built.
HttpClient ClientBuilder::build() const {
  init_curl_once();
  HttpClient client;
  client.test_ = test_;
  client.timeout_ = timeout_;
  client.user_agent_ = user_agent_;
  client.redirect_policy_ = redirect_policy_;
  return client;
}

runtime::Expected<ResponseHead, HttpError> HttpClient::get(const boost::urls::url& url, const HeaderList& headers,
                                                           const ResponseHandlers& handlers) const {
  if (!is_https_with_host(url)) return Unexpected(HttpError::InvalidRequest);
  for (const auto& h : headers) {
    if (!is_valid_request_header(h)) return Unexpected(HttpError::InvalidRequest);
  }
  // The explicit length 3 keeps the NUL in the set, which would otherwise end the literal. A line
  // break in the value could start another header line, and a NUL would cut it short.
  if (user_agent_.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Unexpected(HttpError::InvalidRequest);
  }

  // Declared before the handle: the TLS callbacks still reach it while the
  // handle closes its connection.
  Exchange ex;
  EasyHandle easy(curl_easy_init());
  StringList header_list;
  StringList connect_to;
  if (!easy) return Unexpected(HttpError::Transport);
  for (const auto& h : headers) {
    if (!append(header_list, h.name + ": " + h.value)) return Unexpected(HttpError::Transport);
  }
  for (const auto& mapping : test_.connect_to) {
    if (!append(connect_to, mapping)) return Unexpected(HttpError::Transport);
  }

  ex.easy = easy.get();
  ex.handlers = &handlers;
  ex.policy = &redirect_policy_;
  ex.requested.push_back(url);

  CURL* e = easy.get();
  CURLcode set_rc = CURLE_OK;
  // Keeps the first error and skips the settings after it, so one check after the whole group is
  // enough. curl_easy_setopt is variadic and takes the value's type as it comes, which is why the
  // numbers are written as long.
  auto set = [&](CURLoption option, auto value) {
    if (set_rc == CURLE_OK) set_rc = curl_easy_setopt(e, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy turns off the proxy variables of the environment too.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!test_.ca_file.empty()) set(CURLOPT_CAINFO, test_.ca_file.c_str());
  // libcurl copies strings but not lists, so connect_to and header_list have to live until the
  // last transfer has ended.
  if (connect_to) set(CURLOPT_CONNECT_TO, connect_to.get());
  if (!user_agent_.empty()) set(CURLOPT_USERAGENT, user_agent_.c_str());
  if (header_list) set(CURLOPT_HTTPHEADER, header_list.get());
  set(CURLOPT_SSL_CTX_FUNCTION, ssl_context_cb);
  set(CURLOPT_SSL_CTX_DATA, &ex);
  set(CURLOPT_HEADERFUNCTION, header_cb);
  set(CURLOPT_HEADERDATA, &ex);
  set(CURLOPT_WRITEFUNCTION, write_cb);
  set(CURLOPT_WRITEDATA, &ex);
  // A setting that does not take (an older libcurl) must not leave a
  // request with weaker checks.
  if (set_rc != CURLE_OK) return Unexpected(HttpError::Transport);

  std::optional<Clock::time_point> deadline;
  // Fixed once for all hops: with a limit of 30 s and a first hop of 12 s, the next one gets 18 s.
  if (timeout_) deadline = Clock::now() + *timeout_;

  for (;;) {
    const boost::urls::url& current = ex.requested.back();
    // Checked again for each hop, so a policy that accepts a plain http target cannot lead the
    // request there.
    if (!is_https_with_host(current)) return Unexpected(HttpError::InvalidRequest);
    long limit_ms = 0;  // no limit
    if (deadline) {
      // Rounded up because libcurl takes 0 for no limit: 0.4 ms left becomes 1 ms, and nothing
      // left returns before it is set.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return Unexpected(HttpError::TimedOut);
      limit_ms = static_cast<long>(left.count());
    }
    // The copy provides the terminating NUL that c_str() needs below.
    std::string target(current.buffer());
    set(CURLOPT_TIMEOUT_MS, limit_ms);
    set(CURLOPT_URL, target.c_str());
    if (set_rc != CURLE_OK) return Unexpected(HttpError::InvalidRequest);

    ex.start_hop();
    CURLcode rc = curl_easy_perform(e);
    // The recorded state is read before rc, because a transfer stopped by a callback makes libcurl
    // report an error even when the stop was wanted, as for a followed redirect or a skipped body.
    if (ex.failure) std::rethrow_exception(ex.failure);
    if (ex.follow) {
      // May move the list's storage, so current must not be used after this; the next pass takes
      // it anew.
      ex.requested.push_back(std::move(*ex.follow));
      continue;
    }
    if (ex.aborted) return Unexpected(HttpError::Aborted);
    if (ex.body_skipped) return std::move(*ex.final_head);
    if (rc != CURLE_OK) return Unexpected(map_curl_error(rc));
    if (!ex.final_head || ex.ended_without_tls_close()) return Unexpected(HttpError::Transport);
    return std::move(*ex.final_head);
  }
}

// Gathers the whole body in memory through the streaming overload. Any final status is a success
// here, so a 404 arrives as a Response with its body; after an error the part already received is
// discarded.
runtime::Expected<Response, HttpError> HttpClient::get(const boost::urls::url& url, const HeaderList& headers) const {
  std::string body;
  ResponseHandlers handlers;
  handlers.on_body = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto head = get(url, headers, handlers);
  if (!head) return Unexpected(head.error());
  return Response{std::move(head).value(), std::move(body)};
}

}  // namespace lumenkiln::updater
