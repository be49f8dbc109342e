#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/page_files.hpp"
#include "shell/permissions.hpp"

namespace lumenkiln::shell {

// The configuration of the application, fixed when the program is built.
struct AppConfig {
  // Identity.
  std::string product_name;
  std::string version;
  // Reverse-domain identifier; the single-instance names derive from it.
  std::string identifier;

  // Application and security settings. No window is declared here (the
  // setup hook creates the one window), and every other switch is off.
  // The content-security policy of the embedded page, and the one used while
  // the page comes from the development server.
  std::string csp;
  std::string dev_csp;

  // Development settings: where the development server runs and which
  // folder, relative to the desktop package, becomes the page files.
  std::string dev_url;
  std::string frontend_dist;

  // Packaging settings: the icon files of the installers.
  std::vector<std::string> bundle_icons;

  // Plugin settings by plugin name, each the JSON object that the
  // configuration writes under that name; the plugin's owner reads it.
  boost::json::object plugins;
};

// A semantic version, already parsed.
struct PackageVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;

  // "0.1.2", with "-pre" and "+build" when they are set.
  std::string text() const;
};

struct PackageMetadata {
  std::string name;
  PackageVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A decoded image for the window icon: straight RGBA, four bytes a pixel,
// rows without padding.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The compiled-in application package. Built once at start-up and only read
// afterwards, from any thread.
struct AppContext {
  AppConfig config;
  std::shared_ptr<const PageFiles> page_files;
  // None when the icon could not be loaded; windows then have no icon.
  std::optional<WindowIcon> default_window_icon;
  PackageMetadata package;
  // Permission manifests by name; the application's own is under
  // `app_manifest_key`.
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  PermissionTable permission_table;
  // A development build: the shell answers page requests from the
  // development server at config.dev_url, under config.dev_csp, instead of
  // from the page files.
  bool page_from_dev_server = false;

  static constexpr const char* app_manifest_key = "__app__";

  // The application's own manifest; empty when there is none.
  const PermissionManifest& app_manifest() const;
};

}  // namespace lumenkiln::shell
