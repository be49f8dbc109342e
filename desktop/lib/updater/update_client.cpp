/*
 * Builds the updater for a check, tied to the single update endpoint, with a client hook that puts
 * every redirect through the trusted-address test.
 */
#include "desktop/lib/updater/update_client.hpp"

#include <utility>
#include <vector>

#include "desktop/lib/updater/trusted_update_url.hpp"
#include "updater/url.hpp"

namespace lumenkiln::desktop {

using updater::RedirectAction;

RedirectAction update_redirect_policy(const boost::urls::url_view& next, std::span<const boost::urls::url> previous) {
  // `previous` includes the first request, hence ">" and not ">=": with a limit of 3, three
  // earlier URLs still allow a redirect and four do not.
  if (previous.size() > UPDATE_REDIRECT_LIMIT) return RedirectAction::Stop;
  return is_trusted_update_url(next) ? RedirectAction::Follow : RedirectAction::Stop;
}

updater::ClientBuilder& configure_update_client(updater::ClientBuilder& builder) {
  return builder.redirect_policy(update_redirect_policy);
}

std::optional<updater::Updater> build_updater(const updater::UpdaterBuilder& prefilled) {
  auto endpoint = updater::parse_absolute_url(update_endpoint);
  if (!endpoint) return std::nullopt;
  // Works on a copy, so the shared builder stays unchanged for the next check.
  updater::UpdaterBuilder builder = prefilled;
  std::vector<boost::urls::url> endpoints;
  endpoints.push_back(std::move(*endpoint));
  if (!builder.set_endpoints(std::move(endpoints))) return std::nullopt;
  builder.set_timeout(UPDATE_CHECK_TIMEOUT);
  builder.set_client_hook([](updater::ClientBuilder& client) { configure_update_client(client); });
  auto updater = builder.build();
  if (!updater) return std::nullopt;
  return std::move(*updater);
}

}  // namespace lumenkiln::desktop
