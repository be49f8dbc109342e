#pragma once

// What every page test needs around the real program: a virtual display and
// folders of its own, the program assembled as the executable assembles it,
// and the program's loop run while a test thread drives the page.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app/run.hpp"
#include "shell/builder.hpp"
#include "updater/http_client.hpp"
#include "updater/installer.hpp"
#include "updater/updater.hpp"
#include "support/window_driver.hpp"
#include "support/test_desktop.hpp"

namespace lumenkiln::app::page_testing {

namespace fs = std::filesystem;
using shell::gtk::testing::WindowDriver;

// The test desktop (a virtual display, a temporary root, and the runtime,
// configuration and data folders of the program pointed into it, so the
// single-instance socket and any settings are the test's). `environment` is
// set first, before GTK reads anything, for example a theme.
class ProgramEnvironment : public ::testing::Environment {
 public:
  ProgramEnvironment() = default;
  explicit ProgramEnvironment(std::initializer_list<std::pair<std::string, std::string>> environment)
      : environment_(environment) {}

  void SetUp() override;
  void TearDown() override;

  // The temporary root of this test program.
  static const fs::path& root();

 private:
  std::vector<std::pair<std::string, std::string>> environment_;
  std::unique_ptr<shell::gtk::testing::TestDesktop> desktop_;
};

// A fresh folder under the root holding `files` (name, content).
fs::path make_folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files = {});

// The updater that start-up builds from the package, except that its clients
// reach the update host and trust whom `test` says, its signing key is
// `pubkey` when given (the base64 text of a minisign public-key file of the
// test's own), and an install replaces `install_target`, none unless given.
updater::UpdaterBuilder test_updater(updater::ClientTestOverrides test,
                                     std::optional<std::string> pubkey = std::nullopt,
                                     std::optional<updater::InstallTarget> install_target = std::nullopt);

// The updater sent to a port of this machine where nothing listens, so that
// an update check fails at once and never leaves it.
updater::UpdaterBuilder offline_updater();

// The program, with the package the executable carries and `updater`.
std::unique_ptr<shell::App> build_program(updater::UpdaterBuilder updater = offline_updater());

// Runs the program's loop with its own run-event handler while `drive` runs
// on a thread of its own, and expects the orderly exit with code 0 once
// `drive` has returned.
void run_program(shell::App& app, const std::function<void(WindowDriver&)>& drive);

}  // namespace lumenkiln::app::page_testing
