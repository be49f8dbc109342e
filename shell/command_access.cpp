#include "shell/command_access.hpp"

#include <algorithm>

namespace lumenkiln::shell {
namespace {

bool grant_matches(const CommandGrant& grant, const Caller& caller) {
  // Every grant is for the local page origin.
  if (!caller.local_origin) return false;
  auto matches = [&](const std::string& pattern) { return label_matches(pattern, caller.window_label); };
  return std::any_of(grant.windows.begin(), grant.windows.end(), matches) ||
         std::any_of(grant.webviews.begin(), grant.webviews.end(), matches);
}

bool any_grant_matches(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& grants,
                       std::string_view command, const Caller& caller) {
  auto it = grants.find(command);
  if (it == grants.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CommandGrant& g) { return grant_matches(g, caller); });
}

bool names_command(const PermissionManifest& manifest, std::string_view command) {
  for (const auto& p : manifest.permissions) {
    if (std::find(p.allow_commands.begin(), p.allow_commands.end(), command) != p.allow_commands.end()) return true;
    if (std::find(p.deny_commands.begin(), p.deny_commands.end(), command) != p.deny_commands.end()) return true;
  }
  return false;
}

}  // namespace

CommandAccess check_command_access(const PermissionTable& table, const PermissionManifest& app_manifest,
                                   std::string_view command, const Caller& caller) {
  const bool covered = names_command(app_manifest, command) || table.allowed_commands.contains(command) ||
                       table.denied_commands.contains(command);
  if (!covered) return CommandAccess::NotCovered;
  if (any_grant_matches(table.denied_commands, command, caller)) return CommandAccess::Refused;
  if (any_grant_matches(table.allowed_commands, command, caller)) return CommandAccess::Allowed;
  return table.has_app_manifest ? CommandAccess::Refused : CommandAccess::Allowed;
}

std::string command_not_allowed_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one back-tracking point for the last "*".
  size_t p = 0, l = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace lumenkiln::shell
