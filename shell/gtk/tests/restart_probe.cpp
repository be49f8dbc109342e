// A program for the restart test: it replaces its own executable file with
// the file named by its first argument, as an update does, and then asks the
// shell to restart it. Exit code 3 means the restart did not happen.
#include <filesystem>
#include <map>
#include <iostream>

#include "page_fixture.hpp"
#include "shell/gtk/backend.hpp"

int main(int argc, char** argv) {
  using namespace lumenkiln::shell;
  if (argc < 2) return 2;
  static gtk::testing::PageFixture files(std::map<std::string, std::string>{{"/index.html", "<p>probe</p>"}});
  AppContext context;
  context.page_files = files.shared();
  Builder builder = gtk::default_builder();
  builder.setup([replacement = std::string(argv[1]), self = std::string(argv[0])](AppHandle& handle) {
                   std::filesystem::rename(replacement, self);
                   handle.request_restart();
                   return std::optional<std::string>();
  });
  auto app = std::move(builder).build(std::move(context));
  if (!app) {
    std::cerr << app.error() << '\n';
    return 2;
  }
  app.value()->run(nullptr);
  return 3;
}
