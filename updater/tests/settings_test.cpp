/*
 * Checks that the updater's settings are read from a JSON object, and that a missing key or a
 * wrongly typed member makes the whole read fail.
 */
#include "updater/settings.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace lumenkiln::updater {
namespace {

TEST(UpdaterSettingsTest, ReadsThePackageObject) {
  auto s = read_updater_settings(boost::json::parse(R"({
    "endpoints": ["https://updates.example.test/updates/latest.json"], "pubkey": "a2V5",
    "requireSignedVersion": true, "windows": {"installMode": "passive"}})").as_object());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->endpoints, std::vector<std::string>{"https://updates.example.test/updates/latest.json"});
  EXPECT_EQ(s->pubkey, "a2V5");
  EXPECT_TRUE(s->require_signed_version);
  EXPECT_EQ(s->install_mode, "passive");

  // The first object has no pubkey. The others have one, but give a string for the endpoints list,
  // a number for the boolean and a number for the install mode.
  EXPECT_FALSE(read_updater_settings(boost::json::parse(R"({"endpoints": []})").as_object()));
  EXPECT_FALSE(read_updater_settings(boost::json::parse(R"({"pubkey": "k", "endpoints": "x"})").as_object()));
  EXPECT_FALSE(read_updater_settings(boost::json::parse(R"({"pubkey": "k", "requireSignedVersion": 1})").as_object()));
  EXPECT_FALSE(read_updater_settings(boost::json::parse(R"({"pubkey": "k", "windows": {"installMode": 1}})").as_object()));
}

}  // namespace
}  // namespace lumenkiln::updater
