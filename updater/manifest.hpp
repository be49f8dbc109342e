#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "runtime/expected.hpp"
#include "updater/semver.hpp"

namespace lumenkiln::updater {

// Where one platform's release file is and how it is signed.
struct ReleaseDownload {
  boost::urls::url url;
  std::string signature;  // base64 text of a minisign signature file
};

// The update server's answer: `platforms` when the manifest has that
// object (then it alone is used), otherwise the flat `download` for every
// platform.
struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::map<std::string, ReleaseDownload, std::less<>>> platforms;
  std::optional<ReleaseDownload> download;

  // The entry of the first key that has one, or the flat download.
  std::optional<ReleaseDownload> find_download(const std::vector<std::string>& platform_keys) const;
};

enum class ManifestError {
  // The body is not JSON, or not an object.
  NotJson = 1,
  // "version" (or "name") is missing, or not a semantic version once its
  // leading "v" characters are removed.
  BadVersion,
  // "notes", "pub_date", "platforms", "url" or "signature" is missing where
  // required, of the wrong type, or ill-formed ("pub_date" not RFC 3339, a
  // URL that is not absolute).
  BadField,
};

// Reads the release manifest. Fields it does not know are ignored.
runtime::Expected<ReleaseManifest, ManifestError> parse_release_manifest(std::string_view body);

// The keys looked up in "platforms" on this machine, in order:
// "linux-<arch>-<kind>" when an installer kind is given, then "linux-<arch>".
std::vector<std::string> platform_keys(std::string_view installer_kind);

// The installer kind recorded when the program was built (the
// LUMENKILN_INSTALLER_KIND build setting); empty when none was recorded.
std::string_view recorded_installer_kind();

}  // namespace lumenkiln::updater
