/*
 * Opens a preview's address or copies it to the clipboard, but only after finding that address in
 * the registry's present list. The two public commands share one coroutine, which differs between
 * them only in its last step and in the failure which that step reports.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "desktop/lib/commands/preview_commands.hpp"
#include "desktop/lib/desktop_state.hpp"

namespace lumenkiln::desktop {
namespace {

// Whether `url` is, byte for byte, one of the addresses that the registry
// gives the preview `id` now. Only the first preview with that id counts.
runtime::Awaitable<bool> is_current_address(DesktopState& state, const std::string& id, const std::string& url) {
  // Asked afresh on each call, so an address that the page still shows from an earlier list is
  // refused once the registry no longer gives it.
  const auto previews = co_await state.preview_manager.list();
  const auto preview = std::find_if(previews.begin(), previews.end(), [&](const auto& p) { return p.id == id; });
  if (preview == previews.end()) co_return false;
  co_return std::find(preview->urls.begin(), preview->urls.end(), url) != preview->urls.end();
}

enum class AddressUse { Open, Copy };

runtime::Awaitable<CommandResult<OkResponse>> use_address(CommandCall call, std::string id, std::string url,
                                                          AddressUse use) {
  auto& state = call.app->get_state<DesktopState>();
  // One refusal covers both an unknown id and a known preview that lacks this address; the page
  // cannot tell them apart by the code.
  if (!co_await is_current_address(state, id, url)) {
    co_return runtime::Unexpected(command_error(CommandFailure::PreviewAddressGone));
  }
  if (use == AddressUse::Open) {
    if (!call.app->open_url(url)) co_return runtime::Unexpected(command_error(CommandFailure::BrowserUnavailable));
  } else {
    if (!co_await call.app->clipboard_write_text(url)) {
      co_return runtime::Unexpected(command_error(CommandFailure::ClipboardUnavailable));
    }
  }
  co_return OkResponse{};
}

}  // namespace

runtime::Awaitable<CommandResult<OkResponse>> preview_open(CommandCall call, std::string id, std::string url) {
  // Not a coroutine itself: the arguments move into use_address's by-value parameters, so its
  // frame owns them while it is suspended.
  return use_address(std::move(call), std::move(id), std::move(url), AddressUse::Open);
}

runtime::Awaitable<CommandResult<OkResponse>> preview_copy(CommandCall call, std::string id, std::string url) {
  return use_address(std::move(call), std::move(id), std::move(url), AddressUse::Copy);
}

}  // namespace lumenkiln::desktop
