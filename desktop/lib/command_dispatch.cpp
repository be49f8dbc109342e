#include "desktop/lib/command_dispatch.hpp"

#include <boost/json/string.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/lib/command_call.hpp"
#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/updater/update_check.hpp"
#include "desktop/lib/updater/update_install.hpp"
#include "desktop/lib/updater/update_state.hpp"
#include "shell/args.hpp"

namespace lumenkiln::desktop {
namespace {

enum class Command {
  PreviewState,
  PreviewPickFolder,
  PreviewStart,
  PreviewStop,
  PreviewOpen,
  PreviewCopy,
  UpdateState,
  UpdateCheck,
  UpdateInstall,
};

// Exact, case-sensitive names only.
std::optional<Command> command_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Command> names[] = {
      {"preview_state", Command::PreviewState},   {"preview_pick_folder", Command::PreviewPickFolder},
      {"preview_start", Command::PreviewStart},   {"preview_stop", Command::PreviewStop},
      {"preview_open", Command::PreviewOpen},     {"preview_copy", Command::PreviewCopy},
      {"update_state", Command::UpdateState},     {"update_check", Command::UpdateCheck},
      {"update_install", Command::UpdateInstall},
  };
  for (const auto& [text, command] : names) {
    if (name == text) return command;
  }
  return std::nullopt;
}

runtime::Expected<preview::Scope, std::string> read_scope_arg(const boost::json::object& args) {
  return shell::read_arg(args, "scope", "preview_start", [](const boost::json::value& value, std::string& reason) {
    return parse_scope_argument(&value, reason);
  });
}

void reject_text(shell::Invocation& invocation, const std::string& text) {
  invocation.reject(boost::json::string(text));
}

template <class Record>
void spawn_body(const CommandCall& call, std::shared_ptr<shell::Invocation> invocation,
                runtime::Awaitable<CommandResult<Record>> body) {
  auto handler = answer_when_done(invocation, std::move(body));
  spawn_command(call, std::move(invocation), std::move(handler));
}

// Decodes the page arguments `id`, then `url`, for preview_open and
// preview_copy; rejects the call and returns nothing when one is bad.
std::optional<std::pair<std::string, std::string>> read_id_and_url(shell::Invocation& invocation) {
  auto id = shell::read_string_arg(invocation.args(), "id", invocation.name());
  if (!id) {
    reject_text(invocation, id.error());
    return std::nullopt;
  }
  auto url = shell::read_string_arg(invocation.args(), "url", invocation.name());
  if (!url) {
    reject_text(invocation, url.error());
    return std::nullopt;
  }
  return std::pair{std::move(id).value(), std::move(url).value()};
}

}  // namespace

bool command_dispatch(std::shared_ptr<shell::Invocation> invocation) {
  const std::optional<Command> command = command_named(invocation->name());
  if (!command) return false;

  std::optional<CommandCall> call = take_hidden_args(*invocation);
  if (!call) return true;

  switch (*command) {
    case Command::UpdateState:
      update_state_handler(std::move(invocation), *call);
      break;
    case Command::UpdateCheck: {
      auto handler = update_check_handler(invocation, *call);
      spawn_command(*call, std::move(invocation), std::move(handler));
      break;
    }
    case Command::UpdateInstall: {
      auto handler = update_install_handler(invocation, *call);
      spawn_command(*call, std::move(invocation), std::move(handler));
      break;
    }
    case Command::PreviewState:
      spawn_body(*call, std::move(invocation), preview_state(*call));
      break;
    case Command::PreviewPickFolder:
      spawn_body(*call, std::move(invocation), preview_pick_folder(*call));
      break;
    case Command::PreviewStart: {
      auto path = shell::read_string_arg(invocation->args(), "path", "preview_start");
      if (!path) {
        reject_text(*invocation, path.error());
        break;
      }
      auto scope = read_scope_arg(invocation->args());
      if (!scope) {
        reject_text(*invocation, scope.error());
        break;
      }
      spawn_body(*call, std::move(invocation), preview_start(*call, std::move(path).value(), scope.value()));
      break;
    }
    case Command::PreviewStop: {
      auto id = shell::read_string_arg(invocation->args(), "id", "preview_stop");
      if (!id) {
        reject_text(*invocation, id.error());
        break;
      }
      spawn_body(*call, std::move(invocation), preview_stop(*call, std::move(id).value()));
      break;
    }
    case Command::PreviewOpen:
    case Command::PreviewCopy: {
      auto id_and_url = read_id_and_url(*invocation);
      if (!id_and_url) break;
      auto& [id, url] = *id_and_url;
      if (*command == Command::PreviewOpen) {
        spawn_body(*call, std::move(invocation), preview_open(*call, std::move(id), std::move(url)));
      } else {
        spawn_body(*call, std::move(invocation), preview_copy(*call, std::move(id), std::move(url)));
      }
      break;
    }
  }
  return true;
}

}  // namespace lumenkiln::desktop
