#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "test-support/temp_dir.hpp"
#include "xvfb_display.hpp"

namespace lumenkiln::shell::gtk::testing {

// The desktop of a test program that runs the real window: a virtual display
// of its own and a temporary root, with
// the data, configuration and runtime folders (XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_RUNTIME_DIR, the last with mode 0700) pointed into
// it, so that the single-instance socket, URL handlers and any settings are
// the test's. Made in a test environment's SetUp, after anything that must
// be set before GTK reads it; the root goes with it.
class TestDesktop {
 public:
  TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Opens URLs of `scheme` with a handler that writes the URL it was given
  // (or the shell word `written`) to `file` under the root, so that the
  // opener can be watched.
  void handle_scheme(const std::string& scheme, const std::string& file, const std::string& written = "\"$1\"");

 private:
  XvfbDisplay display_;
  test_support::TempDir temp_;
  std::filesystem::path root_;
  std::string default_applications_;
};

}  // namespace lumenkiln::shell::gtk::testing
