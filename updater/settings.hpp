#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

namespace lumenkiln::updater {

// The updater's part of the application package.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  // Base64 text of a minisign public-key file.
  std::string pubkey;
  // An update is accepted only when its signature's trusted comment names
  // its version.
  bool require_signed_version = false;
  // How a Windows installer runs ("passive"); kept for the update object,
  // unused on Linux.
  std::string install_mode = "passive";
};

// Reads the package's "updater" object: "endpoints" (list of texts),
// "pubkey" (text), "requireSignedVersion" (boolean, default false) and
// "windows": {"installMode": text}. Nothing when a member has the wrong type
// or "pubkey" is missing.
std::optional<UpdaterSettings> read_updater_settings(const boost::json::object& object);

}  // namespace lumenkiln::updater
