#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::preview {

// The reach of a preview.
enum class Scope : std::uint8_t {
  Local = 0,  // this computer only: bound to 127.0.0.1
  Lan = 1,    // also the local network: bound to 0.0.0.0
};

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

}  // namespace lumenkiln::preview
