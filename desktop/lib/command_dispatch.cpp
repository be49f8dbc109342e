#include "desktop/lib/command_dispatch.hpp"

#include <boost/json/string.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "desktop/lib/caller_guard.hpp"
#include "desktop/lib/command_call.hpp"
#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/updater/update_check.hpp"
#include "desktop/lib/updater/update_install.hpp"
#include "desktop/lib/updater/update_state.hpp"
#include "shell/args.hpp"

namespace lumenkiln::desktop {
namespace {

// The page arguments of a command, decoded in the order that the command
// takes them, or the shell's invalid-argument text for the first one that
// is missing or ill-typed.
template <class... Args>
using Decoded = runtime::Expected<std::tuple<Args...>, std::string>;

Decoded<> no_args(const shell::Invocation&) { return std::tuple<>{}; }

Decoded<std::string> id_arg(const shell::Invocation& invocation) {
  auto id = shell::read_string_arg(invocation.args(), "id", invocation.name());
  if (!id) return runtime::Unexpected(id.error());
  return std::tuple{std::move(id).value()};
}

Decoded<std::string, std::string> id_and_url_args(const shell::Invocation& invocation) {
  auto id = shell::read_string_arg(invocation.args(), "id", invocation.name());
  if (!id) return runtime::Unexpected(id.error());
  auto url = shell::read_string_arg(invocation.args(), "url", invocation.name());
  if (!url) return runtime::Unexpected(url.error());
  return std::tuple{std::move(id).value(), std::move(url).value()};
}

Decoded<std::string, preview::Scope> path_and_scope_args(const shell::Invocation& invocation) {
  auto path = shell::read_string_arg(invocation.args(), "path", invocation.name());
  if (!path) return runtime::Unexpected(path.error());
  auto scope = shell::read_arg(
      invocation.args(), "scope", invocation.name(),
      [](const boost::json::value& value, std::string& reason) { return parse_scope_argument(&value, reason); });
  if (!scope) return runtime::Unexpected(scope.error());
  return std::tuple{std::move(path).value(), scope.value()};
}

// Reads `window`, then `app`, which the shell supplies itself and the page
// cannot. When one is missing the call is rejected with the shell's
// invalid-argument text and nothing is returned.
std::optional<CommandCall> read_command_call(shell::Invocation& invocation) {
  CommandCall call{invocation.window(), invocation.app()};
  if (!call.window) {
    invocation.reject(boost::json::string(
        shell::invalid_args_text(invocation.name(), "window", "the calling window is not available")));
    return std::nullopt;
  }
  if (!call.app) {
    invocation.reject(boost::json::string(
        shell::invalid_args_text(invocation.name(), "app", "the application handle is not available")));
    return std::nullopt;
  }
  return call;
}

// Decodes the page arguments with `Decode`; a bad one rejects the call with
// its plain text, before the caller guard, and nothing is returned.
template <auto Decode>
auto decode_args(shell::Invocation& invocation) {
  auto args = Decode(invocation);
  using Args = std::decay_t<decltype(args.value())>;
  if (!args) {
    invocation.reject(boost::json::string(args.error()));
    return std::optional<Args>();
  }
  return std::optional<Args>(std::move(args).value());
}

// The caller guard, run before every body: false when it has rejected the
// call with FORBIDDEN or SERVER_STOPPED.
bool admitted(shell::Invocation& invocation, const CommandCall& call) {
  if (auto refused = authorize_caller(*call.window, *call.app)) {
    reject_command(invocation, *refused);
    return false;
  }
  return true;
}

// Calls the body with the call and the decoded page arguments.
template <auto Body, class Args>
auto call_body(const CommandCall& call, Args&& args) {
  return std::apply([&call](auto&&... arg) { return Body(call, std::forward<decltype(arg)>(arg)...); },
                    std::forward<Args>(args));
}

// The task of a command answered as a task: the guard, the body, the answer.
template <auto Body, class Args>
runtime::Awaitable<void> admit_then_run(std::shared_ptr<shell::Invocation> invocation, CommandCall call, Args args) {
  if (!admitted(*invocation, call)) co_return;
  // Named before it is awaited: GCC 12 destroys temporaries of a co_await
  // expression twice.
  auto body = call_body<Body>(call, std::move(args));
  answer(*invocation, co_await std::move(body));
}

// How a call is answered, once the shell's own arguments have been read.
// Both runners decode the page arguments on the dispatching thread, then run
// the guard and the body where the command is answered.
using Runner = void (*)(std::shared_ptr<shell::Invocation>, const CommandCall&);

// In a detached task on the runtime; dispatch returns at once.
template <auto Decode, auto Body>
void in_task(std::shared_ptr<shell::Invocation> invocation, const CommandCall& call) {
  auto args = decode_args<Decode>(*invocation);
  if (!args) return;
  auto task = admit_then_run<Body>(invocation, call, std::move(*args));
  spawn_command(call, std::move(invocation), std::move(task));
}

// In place, answered before dispatch returns.
template <auto Decode, auto Body>
void at_once(std::shared_ptr<shell::Invocation> invocation, const CommandCall& call) {
  auto args = decode_args<Decode>(*invocation);
  if (!args || !admitted(*invocation, call)) return;
  answer(*invocation, call_body<Body>(call, std::move(*args)));
}

// The nine commands: the name, and how the call is answered, with its
// argument decoder and its body.
struct CommandRow {
  std::string_view name;
  Runner run;
};

constexpr CommandRow kCommands[] = {
    {"preview_state", in_task<no_args, preview_state>},
    {"preview_pick_folder", in_task<no_args, preview_pick_folder>},
    {"preview_start", in_task<path_and_scope_args, preview_start>},
    {"preview_stop", in_task<id_arg, preview_stop>},
    {"preview_open", in_task<id_and_url_args, preview_open>},
    {"preview_copy", in_task<id_and_url_args, preview_copy>},
    // Only a copy of the record under its short lock.
    {"update_state", at_once<no_args, update_state>},
    {"update_check", in_task<no_args, update_check>},
    {"update_install", in_task<no_args, update_install>},
};

}  // namespace

bool command_dispatch(std::shared_ptr<shell::Invocation> invocation) {
  // Exact, case-sensitive names only.
  const std::string& name = invocation->name();
  for (const CommandRow& command : kCommands) {
    if (name != command.name) continue;
    // The shell's own arguments come first, before any of the page's.
    std::optional<CommandCall> call = read_command_call(*invocation);
    if (call) command.run(std::move(invocation), *call);
    return true;
  }
  return false;
}

}  // namespace lumenkiln::desktop
