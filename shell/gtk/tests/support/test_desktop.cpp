/*
 * Gives the test process private XDG folders under a temporary root and registers URL handlers
 * there as desktop entries, which relies on the constructor having made the folders first.
 */
#include "test_desktop.hpp"

#include <cstdlib>
#include <fstream>

namespace lumenkiln::shell::gtk::testing {

namespace fs = std::filesystem;

TestDesktop::TestDesktop() : root_(temp_.path()) {
  for (const char* dir : {"data/applications", "config", "runtime"}) fs::create_directories(root_ / dir);
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
}

void TestDesktop::handle_scheme(const std::string& scheme, const std::string& file, const std::string& written) {
  const std::string entry = "lumenkiln-test-" + scheme + ".desktop";
  std::ofstream(root_ / "data/applications" / entry)
      << "[Desktop Entry]\nType=Application\nName=Test " << scheme << " handler\nNoDisplay=true\n"
      << "Exec=sh -c 'printf %s " << written << " > " << (root_ / file).string() << "' sh %u\n"
      << "MimeType=x-scheme-handler/" << scheme << ";\n";
  // mimeapps.list is rewritten whole on each call, so the earlier lines are kept in this string.
  // After calls for schemes a and b the file holds both; writing only the new line would lose a.
  default_applications_ += "x-scheme-handler/" + scheme + "=" + entry + "\n";
  std::ofstream(root_ / "config/mimeapps.list") << "[Default Applications]\n" << default_applications_;
}

}  // namespace lumenkiln::shell::gtk::testing
