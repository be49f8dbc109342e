/*
 * Compresses plain texts and assembles them into a page-file table that lives in memory. The
 * table's entries refer to strings and bytes the fixture holds, so the storage is filled
 * completely before the entries are made.
 */
#include "page_fixture.hpp"

#include <brotli/encode.h>

#include <stdexcept>

namespace lumenkiln::shell::testing {

std::vector<std::uint8_t> brotli_compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, to which
  // the buffer is then cut.
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

PageFixture::PageFixture(std::map<std::string, std::string> files, std::vector<std::string> broken,
                         std::vector<CspHash> global_hashes)
    : files_({}, {}, {}) {
  paths_.reserve(files.size() + broken.size());
  bytes_.reserve(files.size() + broken.size());
  for (auto& [path, text] : files) {
    paths_.push_back(path);
    bytes_.push_back(brotli_compress(text));
  }
  for (auto& path : broken) {
    paths_.push_back(path);
    bytes_.push_back({0xde, 0xad, 0xbe, 0xef, 0x01});
  }
  for (size_t i = 0; i < paths_.size(); ++i) entries_.push_back(EmbeddedFile{paths_[i], bytes_[i]});
  // Reserved because growth would move the strings, and a short string keeps its characters inside
  // the object, so views of it would dangle.
  hash_sources_.reserve(global_hashes.size());
  for (auto& h : global_hashes) hash_sources_.emplace_back(h.source);
  for (size_t i = 0; i < global_hashes.size(); ++i) hashes_.push_back(CspHash{global_hashes[i].kind, hash_sources_[i]});
  // Replaces the empty table from the initialiser list, now that the vectors are filled.
  files_ = EmbeddedPageFiles(entries_, hashes_, pages_);
}

}  // namespace lumenkiln::shell::testing
