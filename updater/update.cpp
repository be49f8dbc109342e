/*
 * Carries a found update from download to installation. Downloading streams the release file into
 * memory under a size limit and returns the bytes only after verify() has accepted them;
 * installing runs verify() again on whatever bytes the caller passes in, then replaces the
 * executable. Updates share one constant configuration, and each has its own version, address,
 * signature and time-out. Library errors are mapped to UpdaterError here.
 */
#include "updater/update.hpp"

#include "updater/installer.hpp"
#include "updater/minisign.hpp"

#ifndef LUMENKILN_UPDATE_MAX_RELEASE_BYTES
#error "LUMENKILN_UPDATE_MAX_RELEASE_BYTES (the largest release file) is set by the build"
#endif

namespace lumenkiln::updater {

// A constant at namespace scope is private to its file by default; the extern declaration in the
// header is what makes this one visible elsewhere.
const std::uint64_t MAX_RELEASE_BYTES = LUMENKILN_UPDATE_MAX_RELEASE_BYTES;

namespace {

using runtime::Unexpected;

// Keeps the two signed-version failures apart and folds the rest, including a signature that
// cannot be decoded, into BadSignature. A new MinisignError value lands there too unless it gets
// its own case.
UpdaterError from_minisign(MinisignError error) {
  switch (error) {
    case MinisignError::SignedVersionMissing:
      return UpdaterError::SignedVersionMissing;
    case MinisignError::SignedVersionMismatch:
      return UpdaterError::SignedVersionMismatch;
    default:
      return UpdaterError::BadSignature;
  }
}

}  // namespace

std::string updater_user_agent(const UpdaterConfig& config) { return "lumenkiln-updater/" + config.current_version; }

HttpClient build_updater_client(const UpdaterConfig& config, std::optional<std::chrono::milliseconds> timeout) {
  ClientBuilder builder(config.test);
  builder.timeout(timeout).user_agent(updater_user_agent(config));
  // Runs last so that the hook can override the settings above. Calling an empty std::function
  // throws, hence the test.
  if (config.client_hook) config.client_hook(builder);
  return builder.build();
}

// The configuration must not be null. The time-out is read through the member because the
// parameter has been moved from by then, which relies on config_ being declared before timeout_.
Update::Update(std::shared_ptr<const UpdaterConfig> config, std::string version, std::optional<std::string> notes,
               boost::urls::url download_url, std::string signature)
    : config_(std::move(config)),
      version_(std::move(version)),
      notes_(std::move(notes)),
      download_url_(std::move(download_url)),
      signature_(std::move(signature)),
      timeout_(config_->timeout) {}

runtime::Expected<std::monostate, UpdaterError> Update::verify(std::span<const std::uint8_t> file) const {
  auto key = decode_minisign_public_key(config_->settings.pubkey);
  if (!key) return Unexpected(UpdaterError::InvalidPublicKey);
  auto sig = decode_minisign_signature(signature_);
  if (!sig) return Unexpected(from_minisign(sig.error()));
  auto comment = verify_minisign(*key, *sig, file);
  if (!comment) return Unexpected(from_minisign(comment.error()));
  // The comment is consulted only after the signature has verified. Comparing it with version_
  // rejects a properly signed file that belongs to another release.
  if (config_->settings.require_signed_version) {
    if (auto ok = check_signed_version(*comment, version_); !ok) return Unexpected(from_minisign(ok.error()));
  }
  return std::monostate{};
}

runtime::Expected<std::vector<std::uint8_t>, UpdaterError> Update::download_and_verify(
    const DownloadChunkCallback& on_chunk, const DownloadFinishedCallback& on_finished) const {
  HttpClient client = build_updater_client(*config_, timeout_);
  HeaderList headers = config_->headers;
  if (!find_header(headers, "accept")) headers.push_back({"Accept", "application/octet-stream"});

  const std::uint64_t limit = config_->max_release_bytes;
  std::vector<std::uint8_t> body;
  std::optional<std::uint64_t> content_length;
  bool success_status = false;
  bool too_large = false;
  ResponseHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    success_status = head.status >= 200 && head.status <= 299;
    if (auto value = find_header(head.headers, "content-length")) content_length = parse_content_length(*value);
    // Applies to successful answers only, so an oversized error page is still reported as
    // BadStatus.
    if (success_status && content_length && *content_length > limit) too_large = true;
    // The body of a failed status is not wanted, nor one that is too long.
    if (too_large) return false;
    // The announced length has passed the limit test by now, so the server cannot make this
    // reserve more than the limit.
    if (success_status && content_length) body.reserve(static_cast<std::size_t>(*content_length));
    return success_status;
  };
  handlers.on_body = [&](std::string_view chunk) {
    // The body never exceeds the limit, so this subtraction cannot wrap, whereas adding the sizes
    // might. With a limit of 100 and 90 bytes held, a chunk of 10 is taken and one of 11 is
    // refused.
    if (chunk.size() > limit - body.size()) {
      too_large = true;
      return false;
    }
    body.insert(body.end(), chunk.begin(), chunk.end());
    if (on_chunk) on_chunk(chunk.size(), content_length);
    return true;
  };

  auto head = client.get(download_url_, headers, handlers);
  // Tested before the result of get(), because a handler that returned false ended the transfer on
  // purpose and the reason is in this flag.
  if (too_large) return Unexpected(UpdaterError::TooLarge);
  if (!head) return Unexpected(head.error() == HttpError::TimedOut ? UpdaterError::TimedOut : UpdaterError::Network);
  if (!success_status) return Unexpected(UpdaterError::BadStatus);
  if (on_finished) on_finished();
  if (auto ok = verify(body); !ok) return Unexpected(ok.error());
  return body;
}

runtime::Expected<std::monostate, UpdaterError> Update::check_install() const {
  if (!config_->install_target) return Unexpected(UpdaterError::InstallTargetChanged);
  return check_install_target(*config_->install_target);
}

// Verification comes first, so bytes that fail it are never handed to replace_executable.
runtime::Expected<std::monostate, UpdaterError> Update::run_installer(std::span<const std::uint8_t> file) const {
  if (auto ok = verify(file); !ok) return Unexpected(ok.error());
  if (!config_->install_target) return Unexpected(UpdaterError::InstallTargetChanged);
  return replace_executable(file, *config_->install_target);
}

}  // namespace lumenkiln::updater
