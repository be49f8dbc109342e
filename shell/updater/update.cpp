/*
 * Downloads a release file, verifies it and hands it to the installer. Both public operations go
 * through verify, and every result is turned into an UpdaterError. The configuration is shared and
 * read-only, while the time-out belongs to each Update. The download collects the whole body in
 * memory and returns it only after verification.
 */
#include "shell/updater/update.hpp"

#include "shell/updater/installer.hpp"
#include "shell/updater/minisign.hpp"

namespace lumenkiln::shell::updater {
namespace {

using runtime::Unexpected;

// The two signed-version errors stay distinct; every other minisign failure, such as text that
// cannot be decoded, becomes BadSignature.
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
  ClientBuilder builder(config.test.client);
  builder.timeout(timeout).user_agent(updater_user_agent(config));
  // The hook runs last, so it can override the time-out and user agent set above.
  if (config.client_hook) config.client_hook(builder);
  return builder.build();
}

// The time-out is read through the member config_, since the parameter has been moved from by
// then. This relies on config_ being declared before timeout_.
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
  // Yields the trusted comment only if the file verifies, so the version check below works on
  // signed text. It has to stay in this order.
  auto comment = verify_minisign(*key, *sig, file);
  if (!comment) return Unexpected(from_minisign(comment.error()));
  if (config_->settings.require_signed_version) {
    if (auto ok = check_signed_version(*comment, version_); !ok) return Unexpected(from_minisign(ok.error()));
  }
  return std::monostate{};
}

runtime::Expected<std::vector<std::uint8_t>, UpdaterError> Update::download_and_verify(
    const DownloadChunkCallback& on_chunk, const DownloadFinishedCallback& on_finished) const {
  HttpClient client = build_updater_client(*config_, timeout_);
  HeaderList headers = config_->headers;
  // An Accept header from the configuration wins over this default.
  if (!find_header(headers, "accept")) headers.push_back({"Accept", "application/octet-stream"});

  std::vector<std::uint8_t> body;
  std::optional<std::uint64_t> content_length;
  bool success_status = false;
  ResponseHandlers handlers;
  // Runs before any body chunk, so the length is known by the time the first one is reported.
  handlers.on_head = [&](const ResponseHead& head) {
    success_status = head.status >= 200 && head.status <= 299;
    if (auto value = find_header(head.headers, "content-length")) content_length = parse_content_length(*value);
    return success_status;  // the body of a failed status is not wanted
  };
  handlers.on_body = [&](std::string_view chunk) {
    body.insert(body.end(), chunk.begin(), chunk.end());
    if (on_chunk) on_chunk(chunk.size(), content_length);
    return true;
  };

  auto head = client.get(download_url_, headers, handlers);
  if (!head) return Unexpected(head.error() == HttpError::TimedOut ? UpdaterError::TimedOut : UpdaterError::Network);
  // A body declined by the head handler does not make the request itself fail, so the status needs
  // its own test here.
  if (!success_status) return Unexpected(UpdaterError::BadStatus);
  if (on_finished) on_finished();
  if (auto ok = verify(body); !ok) return Unexpected(ok.error());
  return body;
}

runtime::Expected<std::monostate, UpdaterError> Update::run_installer(std::span<const std::uint8_t> file) const {
  // The caller can pass any bytes, not just those from download_and_verify, so they are checked
  // again before anything is replaced.
  if (auto ok = verify(file); !ok) return Unexpected(ok.error());
  std::filesystem::path target = config_->test.executable;
  if (target.empty()) {
    auto running = running_executable_path();
    if (!running) return Unexpected(UpdaterError::InstallFailed);
    target = std::move(*running);
  }
  return replace_executable(file, target);
}

}  // namespace lumenkiln::shell::updater
