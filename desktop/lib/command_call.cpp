#include "desktop/lib/command_call.hpp"

#include <exception>

#include "runtime/task.hpp"

namespace lumenkiln::desktop {
namespace {

runtime::Awaitable<void> run_catching(std::shared_ptr<shell::Invocation> invocation,
                                     runtime::Awaitable<void> handler) {
  bool failed = false;
  try {
    co_await std::move(handler);
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) invocation->reject(boost::json::string("command " + invocation->name() + " failed"));
}

}  // namespace

void spawn_command(const CommandCall& call, std::shared_ptr<shell::Invocation> invocation,
                   runtime::Awaitable<void> handler) {
  auto executor = call.app->runtime().executor();
  runtime::detach_task(runtime::spawn_task(executor, run_catching(std::move(invocation), std::move(handler))));
}

}  // namespace lumenkiln::desktop
