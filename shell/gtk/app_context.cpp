/*
 * Gives other code ready-to-use forms of the application's settings: the updater settings as a
 * JSON object, the version as text, and the one manifest that belongs to the application itself.
 */
#include "shell/app_context.hpp"

#include <boost/json/array.hpp>

namespace lumenkiln::shell {

boost::json::object updater_settings_json(const UpdaterSettings& settings) {
  boost::json::array endpoints;
  for (const auto& e : settings.endpoints) endpoints.emplace_back(e);
  boost::json::object windows;
  windows["installMode"] = settings.windows_install_mode;
  boost::json::object out;
  out["endpoints"] = std::move(endpoints);
  out["pubkey"] = settings.pubkey;
  out["requireSignedVersion"] = settings.require_signed_version;
  out["windows"] = std::move(windows);
  return out;
}

// An empty part drops its separator too: 1, 2, 3 with pre "beta.1" and build "7" gives
// "1.2.3-beta.1+7", and without both just "1.2.3".
std::string PackageVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

// An unknown key yields one shared empty manifest, so callers need no null check. A found manifest
// is a reference into this context's map and must not outlive it.
const PermissionManifest& AppContext::app_manifest() const {
  static const PermissionManifest none;
  auto it = manifests.find(app_manifest_key);
  return it == manifests.end() ? none : it->second;
}

}  // namespace lumenkiln::shell
