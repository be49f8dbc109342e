#include "preview-core/content/content_handler.hpp"

#include <boost/url/parse.hpp>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "preview-core/content/cached_lookup.hpp"
#include "preview-core/content/error_response.hpp"
#include "preview-core/content/file_response.hpp"
#include "preview-core/content/header_value.hpp"
#include "preview-core/content/host_allowed.hpp"
#include "preview-core/content/request_path.hpp"
#include "preview-core/content/resolve_target.hpp"
#include "runtime/blocking.hpp"

namespace lumenkiln::preview {
namespace {

// The path and the raw query of a request target.
struct Target {
  std::string_view path;
  std::optional<std::string_view> query;  // present, maybe empty, after a "?"
};

Target split_at_query(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, std::nullopt};
  return {target.substr(0, q), target.substr(q + 1)};
}

// Splits the origin form "/a?b" or the absolute form "http://host/a?b".
// The HTTP layer lets through bytes that the URL grammar refuses (bad
// escapes, raw UTF-8, "\"); such an origin-form target is split at its first
// "?" so that the path rules, not the URL grammar, decide about it. Any other
// target ("*" included) is taken as a path, which the path rules refuse.
Target split_target(std::string_view target) {
  if (target.starts_with('/')) {
    auto origin = boost::urls::parse_origin_form(target);
    if (!origin) return split_at_query(target);
    std::optional<std::string_view> query;
    if (origin->has_query()) query = std::string_view(origin->encoded_query());
    return {std::string_view(origin->encoded_path()), query};
  }
  auto absolute = boost::urls::parse_absolute_uri(target);
  if (!absolute) return split_at_query(target);
  std::optional<std::string_view> query;
  if (absolute->has_query()) query = std::string_view(absolute->encoded_query());
  std::string_view path = absolute->encoded_path();
  if (path.empty()) path = "/";
  return {path, query};
}

// The 308 to the folder's slash-terminated address, raw query kept.
Response redirect_response(const Target& target) {
  std::string_view rest = target.path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::string location;
  location.reserve(rest.size() + 3 + (target.query ? target.query->size() : 0));
  location.push_back('/');
  location.append(rest);
  location.push_back('/');
  if (target.query) {
    location.push_back('?');
    location.append(*target.query);
  }
  if (!is_header_value(location)) return error_response(http::status::bad_request);

  Response r;
  r.head.version(11);
  r.head.result(http::status::permanent_redirect);
  r.head.set(http::field::location, location);
  set_content_length(r.head, 0);
  return r;
}

// What the lookup job hands back: the finished response, or the note that
// the folder's address lacks its slash (built by the request itself, which
// still has the raw target).
using Lookup = std::variant<Response, Redirect>;

// Everything the job needs, owned: the request that started it may be gone
// before it ends.
struct LookupJob {
  FolderHandle folder_handle;
  Segments segments;
  bool trailing_slash = false;
  bool with_body = false;
  std::optional<std::string> range;
  // A file already opened from the caches whose first bytes were not there.
  std::optional<OpenedFile> opened;

  // The answer without blocking, for a regular file whose folders, name and
  // first bytes are all in the kernel's caches (the usual case); nothing
  // otherwise, and then the job runs on the pool.
  std::optional<Response> answer_from_caches() {
    opened = open_cached_file(*folder_handle, segments);
    if (!opened) return std::nullopt;
    const RangeResult r = parse_range_value(range, opened->size);
    auto response = cached_file_response(*opened, r, with_body);
    if (response) opened.reset();
    return response;
  }

  Lookup operator()() {
    if (opened) {
      const RangeResult r = parse_range_value(range, opened->size);
      return file_response(std::move(*opened), r, with_body);
    }
    ResolvedTarget target = resolve_target(*folder_handle, segments, trailing_slash);
    return std::visit(
        [this](auto&& t) -> Lookup {
          using T = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<T, Status>) {
            return error_response(t.code);
          } else if constexpr (std::is_same_v<T, Redirect>) {
            return Redirect{};
          } else if constexpr (std::is_same_v<T, Listing>) {
            return listing_response(std::move(t.html));
          } else {
            const RangeResult r = parse_range_value(range, t.size);
            return file_response(std::move(t), r, with_body);
          }
        },
        std::move(target));
  }
};

void add_common_headers(http::response_header<>& head) {
  head.set(http::field::cache_control, "no-store");
  head.set("X-Content-Type-Options", "nosniff");
  head.set("Referrer-Policy", "no-referrer");
}

}  // namespace

runtime::Awaitable<Response> ContentHandler::handle(http::verb method, std::string_view target,
                                            const http::fields& headers) const {
  Response response;
  if (method != http::verb::get && method != http::verb::head) {
    response = error_response(http::status::method_not_allowed);
    response.head.set(http::field::allow, "GET, HEAD");
  } else if (!host_allowed(headers, state_.port, state_.lan)) {
    response = error_response(http::status::forbidden);
  } else {
    const Target parts = split_target(target);
    auto segments = parse_request_path(parts.path);
    if (!segments) {
      response = error_response(segments.error());
    } else {
      LookupJob job;
      job.folder_handle = state_.folder_handle;
      job.segments = std::move(segments).value();
      job.trailing_slash = parts.path.ends_with('/');
      job.with_body = method == http::verb::get;
      if (auto it = headers.find(http::field::range); it != headers.end()) job.range.emplace(it->value());

      // Only what would wait for the disk takes the hop to the pool and back.
      std::optional<Response> cached = job.answer_from_caches();
      if (cached) {
        response = std::move(*cached);
      } else {
        auto result = co_await runtime::run_blocking(runtime_.blocking_pool(), std::move(job));
        if (!result) {
          response = error_response(http::status::internal_server_error);
        } else if (std::holds_alternative<Redirect>(result.value())) {
          response = redirect_response(parts);
        } else {
          response = std::get<Response>(std::move(result.value()));
        }
      }
    }
  }

  add_common_headers(response.head);
  // HEAD keeps the status and every header, Content-Length included.
  if (method == http::verb::head) response.body = std::monostate{};
  co_return response;
}

std::shared_ptr<const ContentHandler> content_handler(FolderHandle folder_handle, std::uint16_t port, bool lan,
                                             runtime::AsyncRuntime& runtime) {
  return std::make_shared<const ContentHandler>(ContentState{std::move(folder_handle), port, lan}, runtime);
}

}  // namespace lumenkiln::preview
