#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "updater/http_client.hpp"
#include "updater/updater.hpp"

namespace lumenkiln::desktop {

// The check's whole-request limit: connecting, sending, the response and the
// manifest body.
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{20};
// The download's whole-request limit, set on each update the check finds.
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_TIMEOUT{300};
// At most this many redirects are followed per request.
inline constexpr std::size_t UPDATE_REDIRECT_LIMIT = 3;

// Decides one redirect of an update request. `previous` holds every URL
// requested so far for this request (the first one and each redirect target
// followed), so a fourth redirect finds four there and is stopped. Otherwise
// the redirect is followed only to a trusted update address. A stopped
// redirect reaches the updater as the final 3xx response.
updater::RedirectAction update_redirect_policy(const boost::urls::url_view& next,
                                                      std::span<const boost::urls::url> previous);

// The updater's client hook: sets the redirect policy to
// update_redirect_policy and changes nothing else.
updater::ClientBuilder& configure_update_client(updater::ClientBuilder& builder);

// The updater for one check: a copy of `prefilled` (DesktopState's
// updater_builder) with its endpoint list replaced by exactly
// update_endpoint, the 20 s time-out and configure_update_client as its
// client hook. Nothing when any step fails (a bad endpoint, or settings the
// builder refuses).
std::optional<updater::Updater> build_updater(const updater::UpdaterBuilder& prefilled);

}  // namespace lumenkiln::desktop
