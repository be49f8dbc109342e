/*
 * Answers lookups by scanning the tables in order and unpacks a found file with a streaming brotli
 * decoder. get() passes the entry's bytes to brotli_decompress(), while entries() hands them out
 * still compressed. Decoder and buffers are local to each call, so concurrent lookups share only
 * data they read.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace lumenkiln::shell {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  const std::uint8_t* next_in = compressed.data();
  size_t avail_in = compressed.size();
  for (;;) {
    // Output restarts at the front of chunk on each pass, while next_in and avail_in carry on
    // where the decoder stopped. A 40000-byte file arrives as 16384, 16384 and 7232 bytes.
    std::uint8_t* next_out = chunk;
    size_t avail_out = sizeof chunk;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Appended before the result is checked, because the pass that reports success can also
    // deliver the last bytes.
    out.insert(out.end(), chunk, next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedPageFiles::get(std::string_view path) const {
  auto it = std::find_if(files_.begin(), files_.end(), [&](const EmbeddedFile& f) { return f.path == path; });
  if (it == files_.end()) return std::nullopt;
  return brotli_decompress(it->brotli);
}

std::vector<PageFiles::Entry> EmbeddedPageFiles::entries() const {
  std::vector<Entry> out;
  out.reserve(files_.size());
  for (const auto& f : files_) out.push_back(Entry{f.path, f.brotli});
  return out;
}

std::vector<CspHash> EmbeddedPageFiles::csp_hashes(std::string_view path) const {
  std::vector<CspHash> out(global_hashes_.begin(), global_hashes_.end());
  for (const auto& page : page_hashes_) {
    // The scan goes on after a match, so several records for one path all contribute.
    if (page.path == path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace lumenkiln::shell
