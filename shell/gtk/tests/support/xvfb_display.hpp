#pragma once

#include <string>
#include <sys/types.h>

namespace lumenkiln::shell::gtk::testing {

// A virtual X display of the test's own (Xvfb on a free display number,
// no TCP), so that window tests run on machines without a display and never
// on the user's. DISPLAY points at it while it lives.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace lumenkiln::shell::gtk::testing
