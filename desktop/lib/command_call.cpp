/*
 * Takes the window and application handle out of an invocation, and runs command handlers as
 * detached tasks in which an escaping standard exception becomes a rejection.
 */
#include "desktop/lib/command_call.hpp"

#include <exception>

#include "runtime/task.hpp"
#include "shell/args.hpp"

namespace lumenkiln::desktop {
namespace {

runtime::Awaitable<void> run_guarded(std::shared_ptr<shell::Invocation> invocation,
                                     runtime::Awaitable<void> handler) {
  bool failed = false;
  try {
    co_await std::move(handler);
  } catch (const std::exception&) {
    // Only the failure is remembered: the rejection names the command, and the exception's own
    // text is dropped.
    failed = true;
  }
  if (failed) invocation->reject(boost::json::string("command " + invocation->name() + " failed"));
}

}  // namespace

std::optional<CommandCall> take_hidden_args(shell::Invocation& invocation) {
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

void spawn_command(const CommandCall& call, std::shared_ptr<shell::Invocation> invocation,
                   runtime::Awaitable<void> handler) {
  auto executor = call.app->runtime().executor();
  // Both arguments move into by-value coroutine parameters, so the task's frame keeps the
  // invocation alive after this function has returned.
  runtime::detach_task(runtime::spawn_task(executor, run_guarded(std::move(invocation), std::move(handler))));
}

}  // namespace lumenkiln::desktop
