#include "updater/manifest.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "updater/rfc3339.hpp"
#include "updater/url.hpp"

#ifndef LUMENKILN_INSTALLER_KIND
#define LUMENKILN_INSTALLER_KIND ""
#endif

#if defined(__x86_64__)
#define LUMENKILN_ARCH "x86_64"
#elif defined(__aarch64__)
#define LUMENKILN_ARCH "aarch64"
#else
#error "no platform key is known for this processor"
#endif

namespace lumenkiln::updater {
namespace {

using runtime::Unexpected;
namespace json = boost::json;

std::optional<ReleaseDownload> read_download(const json::object& obj) {
  auto* url = obj.if_contains("url");
  auto* signature = obj.if_contains("signature");
  if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string()) return std::nullopt;
  auto parsed = parse_absolute_url(url->get_string());
  if (!parsed) return std::nullopt;
  return ReleaseDownload{std::move(*parsed), std::string(signature->get_string())};
}

bool is_absent(const json::value* v) { return v == nullptr || v->is_null(); }

}  // namespace

std::optional<ReleaseDownload> ReleaseManifest::find_download(const std::vector<std::string>& platform_keys) const {
  if (!platforms) return download;
  for (const auto& key : platform_keys) {
    if (auto it = platforms->find(key); it != platforms->end()) return it->second;
  }
  return std::nullopt;
}

runtime::Expected<ReleaseManifest, ManifestError> parse_release_manifest(std::string_view body) {
  boost::system::error_code ec;
  json::value doc = json::parse(body, ec);
  if (ec || !doc.is_object()) return Unexpected(ManifestError::NotJson);
  const json::object& obj = doc.get_object();

  ReleaseManifest m;
  const json::value* version = obj.if_contains("version");
  if (version == nullptr) version = obj.if_contains("name");
  if (version == nullptr || !version->is_string()) return Unexpected(ManifestError::BadVersion);
  auto parsed_version = parse_semver(strip_leading_v(version->get_string()));
  if (!parsed_version) return Unexpected(ManifestError::BadVersion);
  m.version = std::move(*parsed_version);

  if (const auto* notes = obj.if_contains("notes"); !is_absent(notes)) {
    if (!notes->is_string()) return Unexpected(ManifestError::BadField);
    m.notes = std::string(notes->get_string());
  }
  if (const auto* date = obj.if_contains("pub_date"); !is_absent(date)) {
    if (!date->is_string() || !is_rfc3339_date_time(date->get_string())) return Unexpected(ManifestError::BadField);
  }

  if (const auto* platforms = obj.if_contains("platforms"); !is_absent(platforms)) {
    if (!platforms->is_object()) return Unexpected(ManifestError::BadField);
    m.platforms.emplace();
    for (const auto& [key, entry] : platforms->get_object()) {
      if (!entry.is_object()) return Unexpected(ManifestError::BadField);
      auto download = read_download(entry.get_object());
      if (!download) return Unexpected(ManifestError::BadField);
      m.platforms->insert_or_assign(std::string(key), std::move(*download));
    }
  } else {
    auto download = read_download(obj);
    if (!download) return Unexpected(ManifestError::BadField);
    m.download = std::move(*download);
  }
  return m;
}

std::vector<std::string> platform_keys(std::string_view installer_kind) {
  std::string base = std::string("linux-") + LUMENKILN_ARCH;
  std::vector<std::string> keys;
  if (!installer_kind.empty()) keys.push_back(base + "-" + std::string(installer_kind));
  keys.push_back(base);
  return keys;
}

std::string_view recorded_installer_kind() { return LUMENKILN_INSTALLER_KIND; }

}  // namespace lumenkiln::updater
