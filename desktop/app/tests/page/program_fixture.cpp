/*
 * Assembles the real program for the page tests and runs its loop under a driver. SetUp stores the
 * test desktop's root in a static that make_folder and the tests read, so the environment must be
 * set up before either is used. An updater from test_updater or offline_updater goes into
 * build_program, and the app it returns is then handed to run_program.
 */
#include "program_fixture.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "desktop/app/app_context.hpp"
#include "desktop/app/callbacks.hpp"
#include "desktop/app/package_data.hpp"
#include "desktop/lib/updater/trusted_update_url.hpp"
#include "page-files/embedded_page_files.hpp"
#include "shell/startup_executable.hpp"
#include "updater/tests/loopback.hpp"
#include "updater/settings.hpp"

namespace lumenkiln::app::page_testing {
namespace {

// Created on first use, so it doesn't depend on the initialization order of other files' statics.
// The path is empty until SetUp assigns it.
fs::path& root_path() {
  static fs::path root;
  return root;
}

}  // namespace

void ProgramEnvironment::SetUp() {
  for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
  desktop_ = std::make_unique<shell::gtk::testing::TestDesktop>();
  root_path() = desktop_->root();
  fs::create_directories(root_path() / "folders");
}

void ProgramEnvironment::TearDown() { desktop_.reset(); }

const fs::path& ProgramEnvironment::root() { return root_path(); }

// An existing folder is accepted and keeps its files, so tests sharing this root need different
// names to stay apart.
fs::path make_folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
  const fs::path folder = ProgramEnvironment::root() / "folders" / name;
  fs::create_directories(folder);
  for (const auto& [file, content] : files) std::ofstream(folder / file, std::ios::binary) << content;
  return folder;
}

updater::UpdaterBuilder test_updater(updater::ClientTestOverrides test, std::optional<std::string> pubkey,
                                     std::optional<updater::InstallTarget> install_target) {
  auto settings = updater::read_updater_settings(package_config().plugins.at("updater").as_object());
  if (!settings) throw std::runtime_error("the package's updater settings cannot be read");
  // The key has to be replaced before the settings are moved into the builder below.
  if (pubkey) settings->pubkey = std::move(*pubkey);
  updater::UpdaterBuilder builder(std::move(*settings), package_metadata().version.text(), std::move(test));
  builder.set_install_target(std::move(install_target));
  return builder;
}

updater::UpdaterBuilder offline_updater() {
  updater::ClientTestOverrides test;
  test.connect_to = {std::string(desktop::trusted_update_host) + ":443:127.0.0.1:" +
                     std::to_string(updater::testing::closed_loopback_port())};
  return test_updater(std::move(test));
}

std::unique_ptr<shell::App> build_program(updater::UpdaterBuilder updater) {
  shell::AppContext context = build_app_context(page::embedded_page_files());
  auto app = build_desktop_app(std::move(context), std::move(updater), shell::startup_executable());
  if (!app) throw std::runtime_error("the program could not be built: " + app.error());
  return std::move(app.value());
}

void run_program(shell::App& app, const std::function<void(WindowDriver&)>& drive) {
  const int code = shell::gtk::testing::run_with_driver(app, on_run_event, drive);
  EXPECT_EQ(code, 0);
}

}  // namespace lumenkiln::app::page_testing
