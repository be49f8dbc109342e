#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/url/url.hpp>

#include "runtime/expected.hpp"
#include "updater/http_client.hpp"
#include "updater/installer.hpp"
#include "updater/settings.hpp"
#include "updater/updater_error.hpp"

namespace lumenkiln::updater {

// Applied to every HTTPS client the updater builds, after its own settings.
using ClientHook = std::function<void(ClientBuilder&)>;

// The largest release file a download takes: the build setting
// LUMENKILN_UPDATE_MAX_RELEASE_BYTES (256 MiB unless set).
extern const std::uint64_t MAX_RELEASE_BYTES;

// What an updater and the updates it finds share.
struct UpdaterConfig {
  UpdaterSettings settings;
  std::string current_version;
  std::vector<boost::urls::url> endpoints;
  std::optional<std::chrono::milliseconds> timeout;
  ClientHook client_hook;
  HeaderList headers;
  // The file an install replaces; without one no install can succeed.
  std::optional<InstallTarget> install_target;
  // The largest release file a download takes.
  std::uint64_t max_release_bytes = MAX_RELEASE_BYTES;
  // Given only by tests, when the updater is constructed (UpdaterBuilder).
  ClientTestOverrides test;
};

// Called for each received chunk of the release file, in order, with its
// length and the announced "Content-Length" (nothing when there is none or
// it is not a plain unsigned 64-bit number).
using DownloadChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> content_length)>;
// Called once when the whole body has arrived, before it is verified.
using DownloadFinishedCallback = std::function<void()>;

// A newer release found by a check. Copies are independent values.
class Update {
 public:
  Update(std::shared_ptr<const UpdaterConfig> config, std::string version, std::optional<std::string> notes,
         boost::urls::url download_url, std::string signature);

  const std::string& current_version() const { return config_->current_version; }
  // The canonical semantic-version text, without leading "v" characters.
  const std::string& version() const { return version_; }
  const std::optional<std::string>& notes() const { return notes_; }
  const boost::urls::url& download_url() const { return download_url_; }
  // Base64 text of the release file's minisign signature file.
  const std::string& signature() const { return signature_; }

  // The download's whole-request limit; initially the updater's request
  // time-out.
  std::optional<std::chrono::milliseconds> timeout() const { return timeout_; }
  void set_timeout(std::optional<std::chrono::milliseconds> limit) { timeout_ = limit; }

  const HeaderList& headers() const { return config_->headers; }
  const std::string& pubkey() const { return config_->settings.pubkey; }
  bool require_signed_version() const { return config_->settings.require_signed_version; }
  const std::string& install_mode() const { return config_->settings.install_mode; }
  const ClientHook& client_hook() const { return config_->client_hook; }

  // Blocking. GETs the release file through a client built with the
  // update's time-out and the client hook, reports each chunk, calls
  // `on_finished` once after the body, then verifies the bytes (signature
  // and, when required, the signed version). The bytes come back only when
  // they verify. A file longer than the release limit (MAX_RELEASE_BYTES
  // unless the updater was given another) fails with
  // UpdaterError::TooLarge as soon as its "Content-Length" says so, or else
  // before the chunk that would pass the limit is taken.
  runtime::Expected<std::vector<std::uint8_t>, UpdaterError> download_and_verify(
      const DownloadChunkCallback& on_chunk, const DownloadFinishedCallback& on_finished) const;

  // Blocking. What can be checked before the program stops anything for the
  // install: the install target still names the running file, and its
  // folder can be written (check_install_target).
  runtime::Expected<std::monostate, UpdaterError> check_install() const;

  // Blocking. Verifies the file again, refuses anything but an ELF
  // executable, and puts it in place of the install target, the executable
  // the program was started from (written beside it, then renamed over it;
  // replace_executable). On success the program is expected to restart
  // itself.
  runtime::Expected<std::monostate, UpdaterError> run_installer(std::span<const std::uint8_t> file) const;

 private:
  runtime::Expected<std::monostate, UpdaterError> verify(std::span<const std::uint8_t> file) const;

  std::shared_ptr<const UpdaterConfig> config_;
  std::string version_;
  std::optional<std::string> notes_;
  boost::urls::url download_url_;
  std::string signature_;
  std::optional<std::chrono::milliseconds> timeout_;
};

// The updater's own User-Agent text.
std::string updater_user_agent(const UpdaterConfig& config);

// A client with the updater's settings, then the hook.
HttpClient build_updater_client(const UpdaterConfig& config, std::optional<std::chrono::milliseconds> timeout);

}  // namespace lumenkiln::updater
