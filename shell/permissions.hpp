#pragma once

#include <map>
#include <string>
#include <vector>

namespace lumenkiln::shell {

// A named permission: the commands it allows and those it denies.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
};

// The permissions of one manifest, in their order. The application's
// manifest has no default set, no further sets and no scope schema.
struct PermissionManifest {
  std::vector<Permission> permissions;
};

// One grant of a command, resolved when the program is built.
struct CommandGrant {
  // Every grant of this program is for the shell's own page origin; there
  // are no grants for remote pages.
  enum class Context { Local };
  Context context = Context::Local;
  // Label patterns of the windows and webviews that may call; "*" matches
  // any run of characters and "?" any one.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

// Which page calls the shell lets through to the application's command
// handler, by command name.
struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
  // True when the application has its own manifest, so that every call of
  // one of its commands needs a matching grant.
  bool has_app_manifest = false;
};

}  // namespace lumenkiln::shell
