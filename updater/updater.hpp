#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/url/url.hpp>

#include "runtime/expected.hpp"
#include "updater/settings.hpp"
#include "updater/update.hpp"
#include "updater/updater_error.hpp"

namespace lumenkiln::updater {

class Updater;

// The largest release manifest a check reads.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 1024 * 1024;

// Collects an updater's settings. It starts from the package's updater
// settings; whatever is set here replaces them. Copies are independent.
class UpdaterBuilder {
 public:
  // `current_version` is the running program's version, the one a release
  // must exceed. `test` is the updater's only test seam: tests point its
  // clients at a local server and a test authority; the program passes
  // nothing, so the system's store and the real addresses apply.
  UpdaterBuilder(UpdaterSettings settings, std::string current_version, ClientTestOverrides test = {});

  // Replaces the endpoint list. An endpoint that is not https is refused
  // (UpdaterError::InsecureEndpoint), and a refused builder does not build.
  runtime::Expected<std::monostate, UpdaterError> set_endpoints(std::vector<boost::urls::url> endpoints);
  // The check's whole-request limit, and the initial download limit of the
  // updates it finds.
  UpdaterBuilder& set_timeout(std::chrono::milliseconds limit);
  UpdaterBuilder& set_client_hook(ClientHook hook);
  // A header sent with the check and the download. An "Accept" header set
  // here replaces the updater's own.
  UpdaterBuilder& add_header(std::string name, std::string value);
  // The file the updates' install replaces (see InstallTarget); without one
  // every install fails.
  UpdaterBuilder& set_install_target(std::optional<InstallTarget> target);
  // The largest release file the updates' downloads take; MAX_RELEASE_BYTES
  // (the build setting) unless set.
  UpdaterBuilder& set_max_release_bytes(std::uint64_t limit);

  // Fails on a refused endpoint, no endpoint, a current version that does
  // not parse, a public key that does not decode or a header that cannot be
  // sent.
  runtime::Expected<Updater, UpdaterError> build() const;

 private:
  UpdaterConfig config_;
  std::optional<UpdaterError> refused_;
};

class Updater {
 public:
  // Blocking. Asks the endpoints in order (the next one only after a
  // failure to get a response or a status outside 200 to 299): 204 means no
  // update; another 2xx status carries the release manifest, and its
  // version is an update only when strictly above the current version. A
  // manifest longer than MAX_MANIFEST_BYTES (announced or sent) fails the
  // endpoint with UpdaterError::TooLarge as soon as that is known.
  runtime::Expected<std::optional<Update>, UpdaterError> check() const;

 private:
  friend class UpdaterBuilder;
  explicit Updater(std::shared_ptr<const UpdaterConfig> config) : config_(std::move(config)) {}

  std::shared_ptr<const UpdaterConfig> config_;
};

}  // namespace lumenkiln::updater
