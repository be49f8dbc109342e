/*
 * Copies the updater's settings out of a parsed JSON object, checking types but not contents:
 * addresses and key stay plain text. A missing optional member keeps its default, whereas one that
 * is present as null has the wrong type and makes the whole read fail. Members with other names
 * are ignored.
 */
#include "updater/settings.hpp"

namespace lumenkiln::updater {

std::optional<UpdaterSettings> read_updater_settings(const boost::json::object& object) {
  UpdaterSettings settings;
  if (const auto* endpoints = object.if_contains("endpoints")) {
    if (!endpoints->is_array()) return std::nullopt;
    for (const auto& e : endpoints->get_array()) {
      if (!e.is_string()) return std::nullopt;
      settings.endpoints.emplace_back(e.get_string());
    }
  }
  const auto* pubkey = object.if_contains("pubkey");
  if (pubkey == nullptr || !pubkey->is_string()) return std::nullopt;
  settings.pubkey = std::string(pubkey->get_string());
  if (const auto* require = object.if_contains("requireSignedVersion")) {
    if (!require->is_bool()) return std::nullopt;
    settings.require_signed_version = require->get_bool();
  }
  if (const auto* windows = object.if_contains("windows")) {
    if (!windows->is_object()) return std::nullopt;
    // A "windows" object without "installMode" is accepted and leaves "passive" in place.
    if (const auto* mode = windows->get_object().if_contains("installMode")) {
      if (!mode->is_string()) return std::nullopt;
      settings.install_mode = std::string(mode->get_string());
    }
  }
  return settings;
}

}  // namespace lumenkiln::updater
