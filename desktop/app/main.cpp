// Lumenkiln: serves folders of this computer over HTTP, in one window.
#include <cstdio>

#include "desktop/app/run.hpp"

int main() {
  if (auto error = lumenkiln::app::run()) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}
