/*
 * Collects and checks the updater's settings, then asks the endpoints for a release manifest and
 * turns a newer release into an Update. The builder's constructor cannot return an error, so it
 * remembers a refused endpoint for build() to report. build() validates the rest and hands a
 * shared const copy of the configuration to the Updater. check() reads that copy, moves on when an
 * endpoint fails, and ends at the first usable 2xx answer.
 */
#include "updater/updater.hpp"

#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "updater/url.hpp"

namespace lumenkiln::updater {
namespace {

using runtime::Unexpected;

// The comparison is case-sensitive. URLs from parse_absolute_url arrive with a lower-case scheme;
// those given to set_endpoints are compared as they come.
bool is_https(const boost::urls::url& url) { return url.scheme() == "https"; }

// The manifest's response: its head, its body, and whether the body was
// refused for its length.
struct ManifestResponse {
  runtime::Expected<ResponseHead, HttpError> head;
  std::string body;
  bool too_large = false;
};

// GETs a manifest, reading no further than MAX_MANIFEST_BYTES: a longer
// "Content-Length" leaves the body unread, and a body that grows past the
// limit stops the transfer.
ManifestResponse get_manifest(const HttpClient& client, const boost::urls::url& endpoint, const HeaderList& headers) {
  // head starts as an error, so it cannot pass for a response before get() has given its result.
  ManifestResponse out{Unexpected(HttpError::Transport), {}, false};
  ResponseHandlers handlers;
  handlers.on_head = [&out](const ResponseHead& head) {
    auto value = find_header(head.headers, "content-length");
    auto length = value ? parse_content_length(*value) : std::nullopt;
    // A missing or unparsable length lets the transfer go on; the body handler then enforces the
    // limit. 1048576 bytes pass, 1048577 are refused.
    out.too_large = length && *length > MAX_MANIFEST_BYTES;
    return !out.too_large;
  };
  handlers.on_body = [&out](std::string_view chunk) {
    // Comparing with the room left cannot wrap, because body never grows past the limit. With
    // 1000000 bytes held, a chunk of 48576 still fits and one of 48577 stops the transfer without
    // being stored.
    if (chunk.size() > MAX_MANIFEST_BYTES - out.body.size()) {
      out.too_large = true;
      return false;
    }
    out.body.append(chunk);
    return true;
  };
  out.head = client.get(endpoint, headers, handlers);
  return out;
}

}  // namespace

UpdaterBuilder::UpdaterBuilder(UpdaterSettings settings, std::string current_version, ClientTestOverrides test) {
  for (const auto& text : settings.endpoints) {
    auto url = parse_absolute_url(text);
    if (!url || !is_https(*url)) {
      // One refused entry is enough to fail build(), even when the other endpoints are good.
      refused_ = UpdaterError::InsecureEndpoint;
      continue;
    }
    config_.endpoints.push_back(std::move(*url));
  }
  // The move must follow the loop, which reads settings.endpoints.
  config_.settings = std::move(settings);
  config_.current_version = std::move(current_version);
  config_.test = std::move(test);
}

// Every URL is checked before the list is replaced, so a refusal keeps the previous endpoints but
// still blocks build(). A later accepted list lifts the refusal. An empty list is accepted here
// and fails in build() as NoEndpoints.
runtime::Expected<std::monostate, UpdaterError> UpdaterBuilder::set_endpoints(std::vector<boost::urls::url> endpoints) {
  for (const auto& url : endpoints) {
    if (!is_https(url)) {
      refused_ = UpdaterError::InsecureEndpoint;
      return Unexpected(UpdaterError::InsecureEndpoint);
    }
  }
  config_.endpoints = std::move(endpoints);
  // The list from the settings, which may have been refused, is gone.
  refused_.reset();
  return std::monostate{};
}

UpdaterBuilder& UpdaterBuilder::set_timeout(std::chrono::milliseconds limit) {
  config_.timeout = limit;
  return *this;
}

UpdaterBuilder& UpdaterBuilder::set_client_hook(ClientHook hook) {
  config_.client_hook = std::move(hook);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::add_header(std::string name, std::string value) {
  config_.headers.push_back({std::move(name), std::move(value)});
  return *this;
}

UpdaterBuilder& UpdaterBuilder::set_install_target(std::optional<InstallTarget> target) {
  config_.install_target = std::move(target);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::set_max_release_bytes(std::uint64_t limit) {
  config_.max_release_bytes = limit;
  return *this;
}

runtime::Expected<Updater, UpdaterError> UpdaterBuilder::build() const {
  // Tested first, since a list whose only entry was refused is also empty and would otherwise be
  // reported as NoEndpoints.
  if (refused_) return Unexpected(*refused_);
  if (config_.endpoints.empty()) return Unexpected(UpdaterError::NoEndpoints);
  if (!parse_semver(config_.current_version)) return Unexpected(UpdaterError::InvalidCurrentVersion);
  if (!decode_minisign_public_key(config_.settings.pubkey)) return Unexpected(UpdaterError::InvalidPublicKey);
  for (const auto& h : config_.headers) {
    if (!is_valid_request_header(h)) return Unexpected(UpdaterError::InvalidHeader);
  }
  // The configuration is copied, so changing the builder afterwards leaves updaters already built
  // as they were.
  return Updater(std::make_shared<const UpdaterConfig>(config_));
}

runtime::Expected<std::optional<Update>, UpdaterError> Updater::check() const {
  HttpClient client = build_updater_client(*config_, config_->timeout);
  HeaderList headers = config_->headers;
  if (!find_header(headers, "accept")) headers.push_back({"Accept", "application/json"});

  // Each failure overwrites the one before: a timeout at the first endpoint and a 404 at the last
  // give BadStatus.
  UpdaterError last_error = UpdaterError::Network;
  for (const auto& endpoint : config_->endpoints) {
    auto response = get_manifest(client, endpoint, headers);
    // Read before head, so a transfer stopped for its length counts as TooLarge whatever error
    // head holds.
    if (response.too_large) {
      last_error = UpdaterError::TooLarge;
      continue;
    }
    if (!response.head) {
      last_error = response.head.error() == HttpError::TimedOut ? UpdaterError::TimedOut : UpdaterError::Network;
      continue;
    }
    unsigned status = response.head->status;
    if (status == 204) return std::optional<Update>();
    if (status < 200 || status > 299) {
      last_error = UpdaterError::BadStatus;
      continue;
    }

    // From here every path returns: a 2xx answer with a bad manifest ends the check, and later
    // endpoints are not asked.
    auto manifest = parse_release_manifest(response.body);
    if (!manifest) return Unexpected(UpdaterError::InvalidManifest);
    // build() made sure that the current version parses.
    if (!(manifest->version > *parse_semver(config_->current_version))) return std::optional<Update>();
    // Looked up only for a newer release, so an old one without an entry for this platform is no
    // error.
    auto download = manifest->find_download(platform_keys(recorded_installer_kind()));
    if (!download) return Unexpected(UpdaterError::NoPlatformEntry);
    return std::optional<Update>(Update(config_, manifest->version.to_string(), std::move(manifest->notes),
                                        std::move(download->url), std::move(download->signature)));
  }
  return Unexpected(last_error);
}

}  // namespace lumenkiln::updater
