/*
 * Builds version text from its parts and looks up the application's own permission manifest by
 * key.
 */
#include "shell/app_context.hpp"

namespace lumenkiln::shell {

std::string PackageVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

const PermissionManifest& AppContext::app_manifest() const {
  // Static, so the reference returned for a missing key outlives the call.
  static const PermissionManifest none;
  auto it = manifests.find(app_manifest_key);
  return it == manifests.end() ? none : it->second;
}

}  // namespace lumenkiln::shell
