#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::preview {

// The reach of a preview.
enum class Scope : std::uint8_t {
  Local = 0,  // this computer only: bound to 127.0.0.1
  Lan = 1,    // also the local network: bound to 0.0.0.0
};

std::string_view scope_json(Scope scope);  // "local" or "lan"

// The failures of the preview core, each with a fixed code and message.
enum class PreviewError : std::uint8_t {
  InvalidFolder = 0,
  PreviewNotFound = 1,
  StartFailed = 2,
  ServerStopped = 3,
  ScopeConflict = 4,
};

std::string_view preview_error_code(PreviewError error);
std::string_view preview_error_message(PreviewError error);

// One running preview as the commands and the page see it.
struct PreviewInfo {
  std::string id;
  std::string name;
  std::string path;
  std::uint16_t port = 0;
  std::vector<std::string> urls;
  Scope scope = Scope::Local;
  std::string started_at;
};

// {"id","name","path","port","urls","scope","startedAt"}, in that order.
boost::json::object serialize_preview_info(const PreviewInfo& info);

// Reads the "scope" argument of preview_start: the string "local" or "lan",
// or the generic enumeration form {"local": null} / {"lan": null}. On any
// other value, `error` receives the reader's message (naming the two
// accepted values) and the result is empty.
std::optional<Scope> parse_scope_argument(const boost::json::value* scope, std::string& error);

}  // namespace lumenkiln::preview
