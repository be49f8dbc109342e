#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_files.hpp"

namespace lumenkiln::shell::testing {

std::vector<std::uint8_t> brotli_compress(std::string_view text);

// A page-file table built in the test from plain texts, stored compressed as
// the compiled-in table is. `broken` entries hold bytes that are no brotli
// stream.
class PageFixture {
 public:
  PageFixture(std::map<std::string, std::string> files, std::vector<std::string> broken = {},
              std::vector<CspHash> global_hashes = {});

  const EmbeddedPageFiles& files() const { return files_; }
  std::shared_ptr<const EmbeddedPageFiles> shared() const { return std::make_shared<EmbeddedPageFiles>(files_); }

 private:
  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> bytes_;
  std::vector<EmbeddedFile> entries_;
  std::vector<std::string> hash_sources_;
  std::vector<CspHash> hashes_;
  std::vector<PageCspHashes> pages_;
  EmbeddedPageFiles files_;
};

}  // namespace lumenkiln::shell::testing
