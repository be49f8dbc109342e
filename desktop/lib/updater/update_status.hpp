#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenkiln::desktop {

// Where the update flow stands.
enum class UpdatePhase : std::uint8_t {
  Idle = 0,         // no check has run since start
  Checking = 1,     // a check is running
  Available = 2,    // the last check found a trusted newer release
  UpToDate = 3,     // the last check found nothing newer
  Downloading = 4,  // an install downloads and verifies the release
  Installing = 5,   // the release is verified and the installer is being started
  Error = 6,        // the last check or install failed; the message says why
};

// "idle", "checking", "available", "upToDate", "downloading", "installing", "error".
std::string_view update_phase_json(UpdatePhase phase);

// The record that the three update commands answer with.
struct UpdateStatus {
  UpdatePhase phase = UpdatePhase::Idle;
  std::string current_version;
  std::optional<std::string> version;  // offered by the update server
  std::optional<std::string> notes;    // release notes of that version
  std::uint64_t downloaded = 0;        // bytes of the current download so far
  std::optional<std::uint64_t> total;  // size of the download, when announced
  std::optional<std::string> message;  // last progress or failure sentence

  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// {"phase","currentVersion","version","notes","downloaded","total","message"},
// in that order, absent values written as null.
boost::json::object serialize_update_status(const UpdateStatus& status);

}  // namespace lumenkiln::desktop
