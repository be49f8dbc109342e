#pragma once

#include <string>
#include <string_view>

#include "shell/permissions.hpp"

namespace lumenkiln::shell {

// Who is calling: the calling window's label (also its webview's, one
// webview a window) and whether its page is on the shell's own origin.
struct Caller {
  std::string_view window_label;
  bool local_origin = false;
};

enum class CommandAccess {
  Allowed,     // a grant matches: the call goes to the command handler
  Refused,     // an application command without a matching grant, or denied
  NotCovered,  // no command of the application: the handler decides (and
               // leaves unknown names unanswered)
};

// Decides a page call of `command` before the command handler sees it. The
// application's commands are those its manifest names; when the application
// has its own manifest each of their calls needs a matching allowed grant,
// and a matching denied grant refuses any call.
CommandAccess check_command_access(const PermissionTable& table, const PermissionManifest& app_manifest,
                                   std::string_view command, const Caller& caller);

// The refusal text of a call that the permission table does not admit.
std::string command_not_allowed_text(std::string_view command);

// Glob match of a label pattern: "*" any run of characters, "?" any one.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace lumenkiln::shell
