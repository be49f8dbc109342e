/*
 * Checks the page files compiled into the program against the page build on disk, found through
 * LUMENKILN_PAGE_DIST. The tests cover which paths exist, whether the entries decompress to the
 * built bytes, and whether the published script hash fits the script that is served.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page-files/embedded_page_files.hpp"

namespace lumenkiln::page {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so a missing build file shows up as a byte
// mismatch.
std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hash_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  // The length macro counts the terminating NUL, which lets the buffer be appended as a C string
  // below.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

TEST(EmbeddedPageFiles, HoldTheFourFilesOfThePageBuild) {
  std::vector<std::string> paths;
  for (const auto& e : embedded_page_files().entries()) paths.emplace_back(e.path);
  ASSERT_EQ(paths.size(), 4U);
  int scripts = 0;
  int styles = 0;
  for (const auto& p : paths) {
    // Each comparison adds 0 or 1. The middle of the name is left open, so it may differ between
    // builds.
    scripts += p.starts_with("/assets/index-") && p.ends_with(".js");
    styles += p.starts_with("/assets/index-") && p.ends_with(".css");
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/index.html"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/icon.svg"), paths.end());
}

TEST(EmbeddedPageFiles, DecompressToTheBuiltBytes) {
  const fs::path dist = LUMENKILN_PAGE_DIST;
  for (const auto& e : embedded_page_files().entries()) {
    auto bytes = embedded_page_files().get(e.path);
    ASSERT_TRUE(bytes.has_value()) << e.path;
    // substr(1) drops the leading slash, turning "/icon.svg" into "icon.svg"; joining an absolute
    // path would discard dist.
    EXPECT_EQ(*bytes, read_file(dist / std::string(e.path).substr(1))) << e.path;
    EXPECT_LT(e.stored.size(), bytes->size()) << e.path << " is stored compressed";
  }
  EXPECT_FALSE(embedded_page_files().get("/assets/missing.js").has_value());
}

TEST(EmbeddedPageFiles, ScriptHashMatchesTheServedScript) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  std::string script;
  for (const auto& e : embedded_page_files().entries()) {
    if (e.path.ends_with(".js")) script = e.path;
  }
  auto bytes = embedded_page_files().get(script);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(embedded_script_hash(), hash_source(*bytes));
  // Opening quote and "sha256-" take 8 characters, the Base64 of 32 bytes takes 44 and the closing
  // quote 1, which makes 53.
  EXPECT_EQ(embedded_script_hash().size(), 53U);
  auto hashes = embedded_page_files().csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1U);
  EXPECT_EQ(hashes[0].kind, shell::CspHash::Kind::Script);
  EXPECT_EQ(hashes[0].source, embedded_script_hash());
}

}  // namespace
}  // namespace lumenkiln::page
