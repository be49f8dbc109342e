#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/window.hpp"

namespace lumenkiln::shell {

struct FolderDialogSettings {
  std::string title;
  // The dialog's parent; none when the window's native handles cannot be had.
  std::shared_ptr<Window> parent;
};

// Called exactly once, on a thread of the dialog facility's own, with the
// chosen folder's path as the system gave it (bytes, not necessarily UTF-8),
// or nothing when the user cancelled. When the dialog cannot be run, the
// callback is destroyed without being called.
using FolderDialogCallback = std::function<void(std::optional<std::string> path)>;

}  // namespace lumenkiln::shell
