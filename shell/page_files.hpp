#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::shell {

// A content-security hash source, "'sha256-…'", and the directive it is
// added to.
struct CspHash {
  enum class Kind : std::uint8_t { Script, Style };
  Kind kind = Kind::Script;
  std::string_view source;
};

// What the page server reads of the page files. Lookups may run on any
// thread and take no lock.
class PageFiles {
 public:
  struct Entry {
    std::string_view path;
    std::span<const std::uint8_t> stored;
  };

  virtual ~PageFiles() = default;

  // Called once before the first request is served.
  virtual void prepare() const = 0;
  // The bytes of the file at `path` (absolute, "/index.html"), or nothing
  // when there is no such file or its bytes cannot be decoded.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // Every file with its bytes as stored.
  virtual std::vector<Entry> entries() const = 0;
  // The hash sources that apply to the page at `path`: the global ones, then
  // the page's own.
  virtual std::vector<CspHash> csp_hashes(std::string_view path) const = 0;
};

// One file of the compiled-in table: its absolute path and its bytes,
// brotli-compressed.
struct EmbeddedFile {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

// The hash sources of one page of its own (its inline scripts and styles).
struct PageCspHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

// The page files compiled into the program: static, read-only data; each
// lookup decompresses into a buffer of its own.
class EmbeddedPageFiles final : public PageFiles {
 public:
  EmbeddedPageFiles(std::span<const EmbeddedFile> files, std::span<const CspHash> global_hashes,
                    std::span<const PageCspHashes> page_hashes)
      : files_(files), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

  // Nothing to prepare: the table is static.
  void prepare() const override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<Entry> entries() const override;
  std::vector<CspHash> csp_hashes(std::string_view path) const override;

  std::span<const CspHash> global_hashes() const { return global_hashes_; }
  std::span<const PageCspHashes> page_hashes() const { return page_hashes_; }

 private:
  std::span<const EmbeddedFile> files_;
  std::span<const CspHash> global_hashes_;
  std::span<const PageCspHashes> page_hashes_;
};

// Decompresses a whole brotli stream; nothing when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace lumenkiln::shell
