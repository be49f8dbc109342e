// The compiled-in application package, as the build resolved it.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/app/app_context.hpp"
#include "desktop/app/package_data.hpp"
#include "desktop/app/package_updater.hpp"
#include "desktop/lib/updater/update_client.hpp"
#include "desktop/lib/updater/trusted_update_url.hpp"
#include "page-files/embedded_page_files.hpp"
#include "shell/command_access.hpp"
#include "shell/startup_executable.hpp"
#include "test-support/temp_dir.hpp"
#include "updater/settings.hpp"

namespace lumenkiln::app {
namespace {

namespace fs = std::filesystem;

// The order matters: the manifest test uses a command's position here to find its two permissions.
const std::vector<std::string> nine_commands = {"preview_copy",   "preview_open",  "preview_pick_folder",
                                                "preview_start",  "preview_state", "preview_stop",
                                                "update_check",   "update_install", "update_state"};

// The pieces join into one string, so the space that ends a piece is part of the policy. The text
// is compared exactly, including the order of its directives.
constexpr std::string_view policy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src ipc: http://ipc.localhost; base-uri 'none'; object-src 'none'; "
    "frame-ancestors 'none'; form-action 'none'";

// A file that cannot be opened gives an empty string rather than an exception, so a missing file
// shows up as a failed comparison in the caller. Binary mode keeps the bytes as they are, which
// the icon comparison needs.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackageTest, IdentityPolicyAndDevelopmentSettings) {
  const auto config = package_config();
  EXPECT_EQ(config.product_name, "Lumenkiln");
  EXPECT_EQ(config.version, "0.1.2");
  EXPECT_EQ(config.identifier, "app.lumenkiln.desktop");
  EXPECT_EQ(config.csp, policy);
  EXPECT_EQ(config.csp.size(), 229u);
  // The development policy is the same with the development server added to
  // connect-src, right after the command channel.
  std::string dev(policy);
  // Inserts at the position just past the host, before the semicolon that ends connect-src. The
  // added text is 42 characters long, which takes the policy from 229 to the 271 checked below.
  dev.insert(dev.find("http://ipc.localhost") + std::string_view("http://ipc.localhost").size(),
             " http://127.0.0.1:4792 ws://127.0.0.1:4792");
  EXPECT_EQ(config.dev_csp, dev);
  EXPECT_EQ(config.dev_csp.size(), 271u);
  EXPECT_EQ(config.dev_url, "http://127.0.0.1:4792/");
  EXPECT_EQ(config.frontend_dist, "../web/dist");
}

TEST(PackageTest, FivePackagingIconsExist) {
  const auto icons = package_config().bundle_icons;
  // The order of the list is compared too. The loop then looks for each entry on disk, relative to
  // the application directory.
  EXPECT_EQ(icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns", "icons/icon.ico"}));
  for (const auto& icon : icons) EXPECT_TRUE(fs::is_regular_file(fs::path(LUMENKILN_APP_DIR) / icon)) << icon;
  // The 32 × 32 one is compiled in.
  EXPECT_EQ(std::string(default_window_icon_png().begin(), default_window_icon_png().end()),
            read_text(fs::path(LUMENKILN_APP_DIR) / "icons/32x32.png"));
}

TEST(PackageTest, UpdaterSettingsHaveExactlyTheirFourMembers) {
  // A named copy, because json below is a reference into it and must stay valid until the end of
  // the test.
  const auto plugins = package_config().plugins;
  // One plugin entry, the updater's, as the configuration writes it.
  ASSERT_EQ(plugins.size(), 1u) << boost::json::serialize(plugins);
  const auto& json = plugins.at("updater").as_object();
  EXPECT_EQ(json.size(), 4u) << boost::json::serialize(json);
  const auto settings = updater::read_updater_settings(json);
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->endpoints.size(), 1u);
  // The same host the update check trusts.
  EXPECT_EQ(settings->endpoints[0], std::string(desktop::update_endpoint));
  // Ties the endpoint constant to the host constant, so changing one without the other fails here.
  EXPECT_EQ(settings->endpoints[0], "https://" + std::string(desktop::trusted_update_host) + "/updates/latest.json");
  // Only the first 152 characters of the key file count, so a line ending after them does no harm.
  // The size check that follows catches a key file that is too short, where both sides could
  // otherwise agree.
  EXPECT_EQ(settings->pubkey, read_text(LUMENKILN_UPDATE_SIGNING_KEY_FILE).substr(0, 152));
  EXPECT_EQ(settings->pubkey.size(), 152u);
  // Checked in the raw object as well as in the parsed settings, so a default supplied by the
  // parser could not hide a missing member.
  EXPECT_TRUE(json.at("requireSignedVersion").as_bool());
  EXPECT_TRUE(settings->require_signed_version);
  EXPECT_EQ(settings->install_mode, "passive");
  // Comparing the serialized text also shows that the object has no other member.
  EXPECT_EQ(boost::json::serialize(json.at("windows")), R"({"installMode":"passive"})");
}

TEST(PackageTest, Metadata) {
  const auto m = package_metadata();
  EXPECT_EQ(m.name, "Lumenkiln");
  EXPECT_EQ(m.version.major, 0u);
  EXPECT_EQ(m.version.minor, 1u);
  EXPECT_EQ(m.version.patch, 2u);
  EXPECT_EQ(m.version.text(), "0.1.2");
  EXPECT_EQ(m.authors, "");
  EXPECT_EQ(m.description, "Lumenkiln 桌面窗口与原生操作适配");
  EXPECT_EQ(m.package_name, "lumenkiln-desktop");
}

TEST(PackageTest, ManifestAllowsAndDeniesEachCommand) {
  const auto manifest = app_permission_manifest();
  // Stops the test here on a wrong count, because the loop indexes up to 2 * 8 + 1 = 17 without a
  // bounds check.
  ASSERT_EQ(manifest.permissions.size(), 18u);
  for (size_t i = 0; i < nine_commands.size(); ++i) {
    std::string kebab = nine_commands[i];
    // Replaces every underscore. For i = 2, "preview_pick_folder" becomes "preview-pick-folder",
    // whose allow and deny permissions must sit at indexes 4 and 5. Only the identifiers use
    // hyphens; the command lists keep the underscores.
    std::replace(kebab.begin(), kebab.end(), '_', '-');
    const auto& allow = manifest.permissions[2 * i];
    const auto& deny = manifest.permissions[2 * i + 1];
    EXPECT_EQ(allow.identifier, "allow-" + kebab);
    EXPECT_EQ(allow.allow_commands, std::vector<std::string>{nine_commands[i]});
    EXPECT_TRUE(allow.deny_commands.empty());
    EXPECT_EQ(deny.identifier, "deny-" + kebab);
    EXPECT_TRUE(deny.allow_commands.empty());
    EXPECT_EQ(deny.deny_commands, std::vector<std::string>{nine_commands[i]});
  }
}

TEST(PackageTest, PermissionTableGrantsTheNineToMainOnly) {
  const auto table = package_permission_table();
  EXPECT_TRUE(table.has_app_manifest);
  // The manifest defines deny permissions as well, but defining one does not put it in force: none
  // may appear in the table.
  EXPECT_TRUE(table.denied_commands.empty());
  // Together with the lookup of each of the nine names below, this count leaves no room for a
  // tenth command.
  ASSERT_EQ(table.allowed_commands.size(), 9u);
  for (const auto& command : nine_commands) {
    const auto it = table.allowed_commands.find(command);
    ASSERT_NE(it, table.allowed_commands.end()) << command;
    ASSERT_EQ(it->second.size(), 1u) << command;
    EXPECT_EQ(it->second[0].context, shell::CommandGrant::Context::Local);
    EXPECT_EQ(it->second[0].windows, std::vector<std::string>{"main"});
    // The grant goes by window label alone and names no webview.
    EXPECT_TRUE(it->second[0].webviews.empty());
  }

  // As the shell applies it.
  using shell::check_command_access;
  using shell::CommandAccess;
  const auto manifest = app_permission_manifest();
  for (const auto& command : nine_commands) {
    // The two refused calls below each change one thing from this one: first the window label,
    // then the flag. Each condition is thus shown to be required by itself.
    EXPECT_EQ(check_command_access(table, manifest, command, {"main", true}), CommandAccess::Allowed) << command;
    EXPECT_EQ(check_command_access(table, manifest, command, {"other", true}), CommandAccess::Refused) << command;
    EXPECT_EQ(check_command_access(table, manifest, command, {"main", false}), CommandAccess::Refused) << command;
  }
  // The shell's own facilities offer the page no command at all.
  for (const char* other : {"plugin:dialog|open", "plugin:clipboard-manager|write_text", "plugin:opener|open_url",
                            "plugin:updater|check", "Preview_state"}) {
    // NotCovered differs from Refused: the manifest does not know these names, whereas a refused
    // command is known but not granted to that caller. "Preview_state" differs from a real command
    // only in its capital letter, so names must match by case.
    EXPECT_EQ(check_command_access(table, manifest, other, {"main", true}), CommandAccess::NotCovered) << other;
  }
}

TEST(PackageTest, BuildsTheContextWithPageFilesAndIcon) {
  auto context = build_app_context(page::embedded_page_files());
  EXPECT_EQ(context.page_files->entries().size(), 4u);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32);
  EXPECT_EQ(context.default_window_icon->height, 32);
  // Four bytes for each pixel, 4,096 in all, so the icon is held decoded and not as PNG data.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(context.app_manifest().permissions.size(), 18u);
  EXPECT_EQ(context.permission_table.allowed_commands.size(), 9u);
  EXPECT_EQ(context.package.version.text(), "0.1.2");
  // Only a development build takes its page from the development server.
  EXPECT_FALSE(context.page_from_dev_server);
}

// Start-up builds the updater from the package's own object; a package whose
// updater object is missing or unreadable gives no updater.
TEST(PackageTest, StartUpBuildsTheUpdaterFromThePackagesUpdaterObject) {
  auto context = build_app_context(page::embedded_page_files());
  auto prefilled = package_updater(context, shell::startup_executable());
  ASSERT_TRUE(prefilled);
  // The package's key decodes and its version parses.
  EXPECT_TRUE(desktop::build_updater(*prefilled));

  // An empty object column means that the entry is left out altogether. The last row is a
  // well-formed object that lacks only the key, so a missing key alone must be enough to give no
  // updater.
  const struct {
    const char* why;
    std::optional<boost::json::value> object;
  } unreadable[] = {
      {"no updater object", std::nullopt},
      {"not an object", boost::json::value("https://example.test")},
      {"no key", boost::json::parse(R"({"endpoints": [], "requireSignedVersion": true})")},
  };
  for (const auto& row : unreadable) {
    // A fresh copy for each row, so that one row's change does not carry over into the next.
    auto changed = context;
    // Erased for every row, so the row without an object really has no entry and the others
    // replace the package's own.
    changed.config.plugins.erase("updater");
    if (row.object) changed.config.plugins["updater"] = *row.object;
    EXPECT_FALSE(package_updater(changed, shell::startup_executable())) << row.why;
  }
}

TEST(PackageTest, AnIconThatDoesNotDecodeGivesAWarningAndNoIcon) {
  const std::uint8_t broken[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  std::ostringstream warnings;
  EXPECT_FALSE(load_default_window_icon(broken, warnings));
  const std::string text = warnings.str();
  // rfind with position 0 matches only at the very start, so this checks the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(text.rfind("failed to load the default window icon from the application icon resource: ", 0), 0u)
      << text;
  // One newline means the whole warning, reason included, takes a single line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// The build step refuses packages that would not mean what they say.
TEST(PackageTest, GeneratorRefusesBadPackages) {
  const test_support::TempDir temp;
  const fs::path& dir = temp.path();
  const fs::path app(LUMENKILN_APP_DIR);
  auto write = [&](const char* name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // generator is started on it.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  const std::string config = LUMENKILN_CONFIGURED_APP_JSON;
  const std::string good_grant = (app / "capabilities/main.json").string();
  const std::string unknown_grant =
      write("unknown.json", R"({"local": true, "windows": ["main"], "permissions": ["allow-preview-delete"]})");
  // The permission named here is a defined one, so "local": false is what must cause the refusal.
  // The grant above is the reverse: local, but with an undefined permission.
  const std::string remote_grant =
      write("remote.json", R"({"local": false, "windows": ["main"], "permissions": ["allow-preview-state"]})");
  const std::string unfilled = write("unfilled.json", [&] {
    std::string text = read_text(app / "config/app.json");
    return text;  // still holds the build's placeholders
  }());
  // Runs the generator through the shell with three arguments that vary; the rest stay fixed. The
  // single quotes keep paths with spaces whole. Error output is dropped because most runs are
  // meant to fail, so a surprising result has to be looked into by running the command by hand.
  auto run = [&](const std::string& cfg, const std::string& version, const std::string& grant) {
    const std::string command = std::string(LUMENKILN_GEN_PACKAGE) + " '" + cfg + "' '" +
                                (app / "config/package.json").string() + "' '" +
                                (app / "permissions/commands.json").string() + "' '" +
                                (app / "icons/32x32.png").string() + "' " + version + " '" +
                                (dir / "out.cpp").string() + "' '" + grant + "' 2>/dev/null";
    // The value is the status as std::system reports it, not a plain exit code, so callers compare
    // it only with 0.
    return std::system(command.c_str());
  };
  // The control run: each run below changes exactly one of its arguments, so a failure there can
  // be put down to that argument. Without this success, a generator that failed on everything
  // would pass the other four checks.
  EXPECT_EQ(run(config, "0.1.2", good_grant), 0);
  EXPECT_NE(run(config, "0.1.3", good_grant), 0);     // the project has another version
  EXPECT_NE(run(config, "0.1.2", unknown_grant), 0);  // a grant of a permission nobody defined
  EXPECT_NE(run(config, "0.1.2", remote_grant), 0);   // grants for remote pages are not supported
  EXPECT_NE(run(unfilled, "0.1.2", good_grant), 0);   // the build did not fill in its settings
}

}  // namespace
}  // namespace lumenkiln::app
