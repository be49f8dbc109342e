#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "preview-core/content/fuzz/fuzz_check.hpp"
#include "preview-core/content/range.hpp"

using namespace lumenkiln::preview;

// Input: eight bytes of file size (small sizes made likely), then the Range value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t file_size = 0;
  std::memcpy(&file_size, data, 8);
  // Mostly small files, where the edges are; now and then any size at all.
  if ((file_size & 1) == 0) file_size = (file_size >> 1) % 1000;
  const std::string_view value(reinterpret_cast<const char*>(data) + 8, size - 8);

  const RangeResult r = parse_range_value(value, file_size);
  FUZZ_CHECK(!std::holds_alternative<Whole>(r));
  if (const auto* p = std::get_if<Partial>(&r)) {
    FUZZ_CHECK(file_size > 0);
    FUZZ_CHECK(value.starts_with("bytes="));
    FUZZ_CHECK(p->length >= 1);
    FUZZ_CHECK(p->start < file_size);
    FUZZ_CHECK(p->length <= file_size - p->start);
    FUZZ_CHECK(value.find_first_of(", \t") == std::string_view::npos);
  }
  return 0;
}
