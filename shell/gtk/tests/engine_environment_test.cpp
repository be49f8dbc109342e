#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "shell/gtk/engine_environment.hpp"

namespace lumenkiln::shell::gtk {
namespace {

bool has_entry(const std::vector<std::string>& environment, const std::string& prefix) {
  return std::any_of(environment.begin(), environment.end(),
                     [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// One process, one preparation: what the user set stays as it is, what is
// missing is added for the engine and kept from the programs this one starts.
TEST(EngineEnvironmentTest, AddsWhatIsMissingAndKeepsItFromStartedPrograms) {
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::setenv("LUMENKILN_TEST_OWN", "kept", 1);
  prepare_engine_environment();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(added_engine_variables(), std::vector<std::string>{"WEBKIT_DISABLE_DMABUF_RENDERER"});
  const auto user = user_environment();
  EXPECT_FALSE(has_entry(user, "WEBKIT_DISABLE_DMABUF_RENDERER="));
  EXPECT_TRUE(has_entry(user, "LUMENKILN_TEST_OWN=kept"));
}

}  // namespace
}  // namespace lumenkiln::shell::gtk
