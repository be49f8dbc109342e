#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace lumenkiln::updater {
namespace {

const std::vector<std::string> kPlainKeys{"linux-x86_64"};

TEST(ManifestTest, ReadsTheFlatForm) {
  auto m = parse_release_manifest(R"({
    "version": "v0.2.0", "notes": "Fixes", "pub_date": "2024-05-01T10:20:30Z",
    "url": "https://Updates.Example.test/files/lumenkiln", "signature": "c2ln", "extra": [1, 2]
  })");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version.to_string(), "0.2.0");
  EXPECT_EQ(m->notes, "Fixes");
  auto d = m->find_download(kPlainKeys);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->url.buffer(), "https://updates.example.test/files/lumenkiln");
  EXPECT_EQ(d->signature, "c2ln");
}

TEST(ManifestTest, AcceptsNameForVersionAndNullForOptionalFields) {
  auto m = parse_release_manifest(
      R"({"name": "vv1.0.0-rc.1", "notes": null, "pub_date": null, "url": "https://h/x", "signature": "s"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version.to_string(), "1.0.0-rc.1");
  EXPECT_FALSE(m->notes);
}

TEST(ManifestTest, PlatformsAreLookedUpInKeyOrderAndReplaceTheFlatForm) {
  auto m = parse_release_manifest(R"({
    "version": "0.2.0",
    "url": "https://h/flat", "signature": "flat",
    "platforms": {
      "linux-x86_64": {"url": "https://h/plain", "signature": "plain"},
      "linux-x86_64-appimage": {"url": "https://h/appimage", "signature": "appimage"},
      "windows-x86_64": {"url": "https://h/win", "signature": "win"}
    }
  })");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->find_download(platform_keys(""))->signature, "plain");
  EXPECT_EQ(m->find_download(platform_keys("appimage"))->signature, "appimage");
  EXPECT_EQ(m->find_download(platform_keys("deb"))->signature, "plain");
  EXPECT_FALSE(m->find_download({"linux-aarch64"}));
}

TEST(ManifestTest, AKindKeyAloneServesOnlyThatKind) {
  auto m = parse_release_manifest(R"({"version": "0.2.0", "platforms": {
    "linux-x86_64-appimage": {"url": "https://h/appimage", "signature": "s"}}})");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->find_download(platform_keys("appimage")));
  EXPECT_FALSE(m->find_download(platform_keys("")));
  EXPECT_FALSE(m->find_download(platform_keys("deb")));
  // Keys are compared exactly.
  EXPECT_FALSE(m->find_download(platform_keys("AppImage")));
}

TEST(ManifestTest, PlatformKeysOfThisMachine) {
  EXPECT_EQ(platform_keys(""), (std::vector<std::string>{"linux-x86_64"}));
  EXPECT_EQ(platform_keys("deb"), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  // The build setting reaches the program; empty unless one is configured.
  EXPECT_EQ(recorded_installer_kind(), LUMENKILN_CONFIGURED_INSTALLER_KIND);
}

TEST(ManifestTest, RefusesInvalidManifests) {
  struct Row {
    const char* body;
    ManifestError error;
  } rows[] = {
      {"", ManifestError::NotJson},
      {"{", ManifestError::NotJson},
      {"[]", ManifestError::NotJson},
      {R"({"url": "https://h/x", "signature": "s"})", ManifestError::BadVersion},
      {R"({"version": 2, "url": "https://h/x", "signature": "s"})", ManifestError::BadVersion},
      {R"({"version": "0.2", "url": "https://h/x", "signature": "s"})", ManifestError::BadVersion},
      {R"({"version": "V0.2.0", "url": "https://h/x", "signature": "s"})", ManifestError::BadVersion},
      {R"({"version": "0.2.0", "notes": 5, "url": "https://h/x", "signature": "s"})", ManifestError::BadField},
      {R"({"version": "0.2.0", "pub_date": "yesterday", "url": "https://h/x", "signature": "s"})",
       ManifestError::BadField},
      {R"({"version": "0.2.0", "pub_date": 1714558830, "url": "https://h/x", "signature": "s"})",
       ManifestError::BadField},
      {R"({"version": "0.2.0", "signature": "s"})", ManifestError::BadField},
      {R"({"version": "0.2.0", "url": "https://h/x"})", ManifestError::BadField},
      {R"({"version": "0.2.0", "url": "/relative", "signature": "s"})", ManifestError::BadField},
      {R"({"version": "0.2.0", "url": "https://h/x", "signature": 7})", ManifestError::BadField},
      {R"({"version": "0.2.0", "platforms": []})", ManifestError::BadField},
      {R"({"version": "0.2.0", "platforms": {"linux-x86_64": "https://h/x"}})", ManifestError::BadField},
      {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "https://h/x"}}})", ManifestError::BadField},
  };
  for (const auto& row : rows) {
    auto m = parse_release_manifest(row.body);
    ASSERT_FALSE(m) << row.body;
    EXPECT_EQ(m.error(), row.error) << row.body;
  }
}

TEST(ManifestTest, AnEmptyPlatformsObjectHasNoEntryForAnyPlatform) {
  auto m = parse_release_manifest(R"({"version": "0.2.0", "platforms": {}, "url": "https://h/x", "signature": "s"})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->find_download(platform_keys("")));
}

}  // namespace
}  // namespace lumenkiln::updater
