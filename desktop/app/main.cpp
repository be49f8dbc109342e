// Lumenkiln: serves folders of this computer over HTTP, in one window.
#include <cstdio>

#include "desktop/app/run.hpp"
#include "preview-core/network/descriptor_limit.hpp"
#include "shell/gtk/engine_environment.hpp"

int main() {
  // Before any thread starts: every connection of every preview needs one.
  lumenkiln::preview::raise_descriptor_limit();
  lumenkiln::shell::gtk::prepare_engine_environment();
  if (auto error = lumenkiln::app::run()) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}
