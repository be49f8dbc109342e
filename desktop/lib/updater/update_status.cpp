/*
 * Turns an UpdateStatus into the JSON object that answers the update commands, with the phase as a
 * fixed word and the optional fields through one null-or-value helper.
 */
#include "desktop/lib/updater/update_status.hpp"

namespace lumenkiln::desktop {
namespace {

template <class T>
boost::json::value or_null(const std::optional<T>& value) {
  // Only absence gives null: a total of 0 is present and is written as 0.
  if (!value) return nullptr;
  return boost::json::value(*value);
}

}  // namespace

std::string_view update_phase_json(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Idle:
      return "idle";
    case UpdatePhase::Checking:
      return "checking";
    case UpdatePhase::Available:
      return "available";
    case UpdatePhase::UpToDate:
      return "upToDate";
    case UpdatePhase::Downloading:
      return "downloading";
    case UpdatePhase::Installing:
      return "installing";
    case UpdatePhase::Error:
      return "error";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. Without a default
  // label, compilers can warn about a phase that has no case.
  return "error";
}

boost::json::object serialize_update_status(const UpdateStatus& status) {
  boost::json::object out;
  out.emplace("phase", update_phase_json(status.phase));
  out.emplace("currentVersion", status.current_version);
  out.emplace("version", or_null(status.version));
  out.emplace("notes", or_null(status.notes));
  out.emplace("downloaded", status.downloaded);
  out.emplace("total", or_null(status.total));
  out.emplace("message", or_null(status.message));
  return out;
}

}  // namespace lumenkiln::desktop
