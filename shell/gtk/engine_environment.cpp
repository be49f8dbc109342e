/*
 * Sets engine variables the user has not set, remembers their names, and rebuilds the user's
 * environment by leaving those names out.
 */
#include "shell/gtk/engine_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace lumenkiln::shell::gtk {
namespace {

// Written only by prepare_engine_environment, before any thread exists.
std::vector<std::string>& added() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void prepare_engine_environment() {
  static constexpr const char* kSettings[][2] = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  for (const auto& [name, value] : kSettings) {
    if (std::getenv(name) != nullptr) continue;  // the user's own choice stays
    // Only a successful set is recorded. A variable the user had already set is never listed, so
    // user_environment keeps it with the user's value.
    if (::setenv(name, value, 0) == 0) added().emplace_back(name);
  }
}

const std::vector<std::string>& added_engine_variables() { return added(); }

std::vector<std::string> user_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Compares the whole name before "=", so a longer name with the same beginning is kept.
    const std::string_view name = text.substr(0, text.find('='));
    const bool ours = std::any_of(added().begin(), added().end(), [&](const std::string& n) { return n == name; });
    if (!ours) out.emplace_back(text);
  }
  return out;
}

}  // namespace lumenkiln::shell::gtk
