// Resolves the application package at build time: reads the configuration,
// the command list and the grants of desktop/app and writes them as C++
// data, with the permission table already resolved. The build fails here on
// a grant of an unknown permission, a version that is not semantic or that
// differs from the project's, or a setting the build did not fill in.
//
//   gen_package CONFIG_JSON PACKAGE_JSON COMMANDS_JSON ICON_PNG PROJECT_VERSION OUTPUT_CPP CAPABILITY_JSON...

#include <boost/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace json = boost::json;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json::object read_object(const std::string& path) {
  boost::system::error_code ec;
  json::value v = json::parse(read_text(path), ec);
  if (ec || !v.is_object()) throw std::runtime_error(path + " is not a JSON object");
  return v.get_object();
}

const json::value& member(const json::object& o, std::string_view key, const std::string& where) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr) throw std::runtime_error(where + " lacks \"" + std::string(key) + "\"");
  return *v;
}

std::string text(const json::object& o, std::string_view key, const std::string& where) {
  const json::value& v = member(o, key, where);
  if (!v.is_string()) throw std::runtime_error(where + ": \"" + std::string(key) + "\" is not a text");
  std::string s(v.get_string());
  if (s.find('@') != std::string::npos && s.find("@LUMENKILN_") != std::string::npos) {
    throw std::runtime_error(where + ": \"" + std::string(key) + "\" was not filled in by the build");
  }
  return s;
}

std::vector<std::string> texts(const json::object& o, std::string_view key, const std::string& where) {
  const json::value& v = member(o, key, where);
  if (!v.is_array()) throw std::runtime_error(where + ": \"" + std::string(key) + "\" is not a list");
  std::vector<std::string> out;
  for (const auto& item : v.get_array()) {
    if (!item.is_string()) throw std::runtime_error(where + ": \"" + std::string(key) + "\" holds a non-text");
    out.emplace_back(item.get_string());
  }
  return out;
}

const json::object& object(const json::object& o, std::string_view key, const std::string& where) {
  const json::value& v = member(o, key, where);
  if (!v.is_object()) throw std::runtime_error(where + ": \"" + std::string(key) + "\" is not an object");
  return v.get_object();
}

// A C++ string literal of `s`; bytes outside printable ASCII are written as
// octal escapes, so that the literal means the same bytes everywhere.
std::string literal(const std::string& s) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (c >= 0x20 && c < 0x7f) {
      out << c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
    }
  }
  out << '"';
  return out.str();
}

std::string literal_list(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + literal(items[i]);
  return out + "}";
}

struct Version {
  std::uint64_t major, minor, patch;
  std::string pre, build;
};

Version parse_version(const std::string& v) {
  static const std::regex semver(
      R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?$)");
  std::smatch m;
  if (!std::regex_match(v, m, semver)) throw std::runtime_error("the version " + v + " is not a semantic version");
  return {std::stoull(m[1]), std::stoull(m[2]), std::stoull(m[3]), m[4], m[5]};
}

// "preview_pick_folder" -> "preview-pick-folder".
std::string kebab(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::cerr << "usage: gen_package CONFIG_JSON PACKAGE_JSON COMMANDS_JSON ICON_PNG PROJECT_VERSION OUTPUT_CPP "
                 "CAPABILITY_JSON...\n";
    return 2;
  }
  try {
    const std::string config_path = argv[1];
    const json::object config = read_object(config_path);
    const json::object package = read_object(argv[2]);
    const json::object commands_file = read_object(argv[3]);
    const std::string icon = read_text(argv[4]);
    const std::string project_version = argv[5];
    const std::string output = argv[6];

    // Configuration.
    const std::string version = text(config, "version", config_path);
    if (version != project_version) {
      throw std::runtime_error("the package version " + version + " differs from the project's " + project_version);
    }
    const Version parsed = parse_version(version);
    const auto& app = object(config, "app", config_path);
    if (!member(app, "windows", config_path).is_array() || !member(app, "windows", config_path).get_array().empty()) {
      throw std::runtime_error("the configuration declares windows; the setup hook creates the one window");
    }
    const auto& security = object(app, "security", config_path);
    const auto& build = object(config, "build", config_path);
    const auto& bundle = object(config, "bundle", config_path);
    const auto& plugins = object(config, "plugins", config_path);
    const auto& updater = object(plugins, "updater", config_path);
    const auto endpoints = texts(updater, "endpoints", config_path);
    for (const auto& e : endpoints) {
      if (!e.starts_with("https://")) throw std::runtime_error("the update endpoint " + e + " is not https");
    }
    const auto& require_signed = member(updater, "requireSignedVersion", config_path);
    if (!require_signed.is_bool()) throw std::runtime_error("requireSignedVersion is not a boolean");
    // The package carries the updater's object as written, but a key or an
    // install mode that is missing, not a text or not filled in fails here.
    text(updater, "pubkey", config_path);
    text(object(updater, "windows", config_path), "installMode", config_path);

    // The application's manifest: allow-… and deny-… for each command.
    const auto commands = texts(commands_file, "commands", argv[3]);
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> permissions;
    std::vector<std::string> permission_order;
    for (const auto& c : commands) {
      permission_order.push_back("allow-" + kebab(c));
      permissions["allow-" + kebab(c)] = {{c}, {}};
      permission_order.push_back("deny-" + kebab(c));
      permissions["deny-" + kebab(c)] = {{}, {c}};
    }

    // Resolve the grants: each granted permission's commands go to the
    // allowed or denied commands with the capability's windows.
    struct Grant {
      std::vector<std::string> windows, webviews;
    };
    std::map<std::string, std::vector<Grant>> allowed, denied;
    for (int i = 7; i < argc; ++i) {
      const std::string where = argv[i];
      const json::object capability = read_object(where);
      const auto& local = member(capability, "local", where);
      if (!local.is_bool() || !local.get_bool()) {
        throw std::runtime_error(where + ": only grants for the local page are supported");
      }
      Grant grant{texts(capability, "windows", where), {}};
      if (capability.contains("webviews")) grant.webviews = texts(capability, "webviews", where);
      for (const auto& id : texts(capability, "permissions", where)) {
        auto it = permissions.find(id);
        if (it == permissions.end()) throw std::runtime_error(where + " grants the unknown permission " + id);
        for (const auto& c : it->second.first) allowed[c].push_back(grant);
        for (const auto& c : it->second.second) denied[c].push_back(grant);
      }
    }

    std::ostringstream out;
    out << "// Generated at build time from the package files of desktop/app. Do not edit.\n"
        << "#include \"desktop/app/package_data.hpp\"\n\n"
        << "#include <boost/json/parse.hpp>\n\n"
        << "namespace lumenkiln::app {\nnamespace {\n\nconstexpr std::uint8_t icon_png[] = {";
    for (size_t k = 0; k < icon.size(); ++k) {
      if (k % 24 == 0) out << "\n  ";
      out << static_cast<unsigned>(static_cast<unsigned char>(icon[k])) << ',';
    }
    out << "\n};\n\n}  // namespace\n\n";

    out << "shell::AppConfig package_config() {\n  shell::AppConfig c;\n"
        << "  c.product_name = " << literal(text(config, "productName", config_path)) << ";\n"
        << "  c.version = " << literal(version) << ";\n"
        << "  c.identifier = " << literal(text(config, "identifier", config_path)) << ";\n"
        << "  c.csp = " << literal(text(security, "csp", config_path)) << ";\n"
        << "  c.dev_csp = " << literal(text(security, "devCsp", config_path)) << ";\n"
        << "  c.dev_url = " << literal(text(build, "devUrl", config_path)) << ";\n"
        << "  c.frontend_dist = " << literal(text(build, "frontendDist", config_path)) << ";\n"
        << "  c.bundle_icons = " << literal_list(texts(bundle, "icon", config_path)) << ";\n"
        // The plugin settings stay in the form the configuration writes them;
        // each plugin's owner reads its own.
        << "  c.plugins = boost::json::parse(" << literal(json::serialize(plugins)) << ").as_object();\n"
        << "  return c;\n}\n\n";

    out << "shell::PackageMetadata package_metadata() {\n  shell::PackageMetadata m;\n"
        << "  m.name = " << literal(text(config, "productName", config_path)) << ";\n"
        << "  m.version = shell::PackageVersion{" << parsed.major << ", " << parsed.minor << ", " << parsed.patch
        << ", " << literal(parsed.pre) << ", " << literal(parsed.build) << "};\n"
        << "  m.authors = " << literal(text(package, "authors", argv[2])) << ";\n"
        << "  m.description = " << literal(text(package, "description", argv[2])) << ";\n"
        << "  m.package_name = " << literal(text(package, "name", argv[2])) << ";\n"
        << "  return m;\n}\n\n";

    out << "shell::PermissionManifest app_permission_manifest() {\n  shell::PermissionManifest m;\n";
    for (const auto& id : permission_order) {
      const auto& [allow, deny] = permissions.at(id);
      out << "  m.permissions.push_back(shell::Permission{" << literal(id) << ", " << literal_list(allow) << ", "
          << literal_list(deny) << "});\n";
    }
    out << "  return m;\n}\n\n";

    auto write_grants = [&out](const char* member_name, const std::map<std::string, std::vector<Grant>>& grants) {
      for (const auto& [command, list] : grants) {
        for (const auto& g : list) {
          out << "  {\n    shell::CommandGrant g;\n    g.windows = " << literal_list(g.windows)
              << ";\n    g.webviews = " << literal_list(g.webviews) << ";\n    t." << member_name << "["
              << literal(command) << "].push_back(std::move(g));\n  }\n";
        }
      }
    };
    out << "shell::PermissionTable package_permission_table() {\n  shell::PermissionTable t;\n";
    write_grants("allowed_commands", allowed);
    write_grants("denied_commands", denied);
    out << "  t.has_app_manifest = true;\n  return t;\n}\n\n"
        << "std::span<const std::uint8_t> default_window_icon_png() { return icon_png; }\n\n"
        << "}  // namespace lumenkiln::app\n";

    const std::string temp = output + ".tmp";
    {
      std::ofstream f(temp, std::ios::binary | std::ios::trunc);
      f << out.str();
      if (!f) throw std::runtime_error("cannot write " + temp);
    }
    std::filesystem::rename(temp, output);
  } catch (const std::exception& e) {
    std::cerr << "gen_package: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
