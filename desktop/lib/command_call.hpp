#pragma once

#include <boost/json/string.hpp>

#include <memory>
#include <string>
#include <utility>

#include "desktop/lib/command_error.hpp"
#include "desktop/lib/reply_records.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/expected.hpp"
#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"
#include "shell/window.hpp"

namespace lumenkiln::desktop {

// The two arguments that the shell itself hands every command.
struct CommandCall {
  std::shared_ptr<shell::Window> window;
  std::shared_ptr<shell::AppHandle> app;
};

// What a command body ends with: its reply record, or its rejection.
template <class Record>
using CommandResult = runtime::Expected<Record, CommandError>;

// Rejects the invocation with the CommandError's {code, message} object.
inline void reject_command(shell::Invocation& invocation, const CommandError& error) {
  invocation.reject(serialize_command_error(error));
}

// Answers the invocation once: the record's JSON as the reply, or the
// CommandError's JSON as the rejection. A record that cannot be written is
// rejected with the writer's error text as a plain JSON string.
template <class Record>
void answer(shell::Invocation& invocation, const CommandResult<Record>& result) {
  if (!result) {
    reject_command(invocation, result.error());
    return;
  }
  auto written = write_reply(result.value());
  if (!written) {
    invocation.reject(boost::json::string(written.error()));
    return;
  }
  invocation.reply(std::move(written).value());
}

// Runs `handler`, which answers `invocation`, as a detached task on the
// application's runtime. A failure that escapes the handler rejects the call
// with a plain text, so that every call is answered.
void spawn_command(const CommandCall& call, std::shared_ptr<shell::Invocation> invocation,
                   runtime::Awaitable<void> handler);

}  // namespace lumenkiln::desktop
