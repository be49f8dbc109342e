#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::updater {

// A semantic version: major.minor.patch, an optional pre-release part after
// "-" and optional build metadata after "+", each a list of dot-separated
// identifiers.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // The canonical text, "1.2.3-rc.1+b5".
  std::string to_string() const;

  // Precedence: major, minor and patch numerically; then the pre-release
  // part (a version without one ranks above the same version with one;
  // numeric identifiers compare numerically and rank below alphanumeric
  // ones, which compare by their bytes; a longer list of equal identifiers
  // ranks above a shorter one); then the build part, by the same identifier
  // rules, none ranking below any. Equal means every part is equal.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

// Parses the whole text strictly: no leading zeros in numbers (build
// identifiers excepted), no empty identifiers, only [0-9A-Za-z-] in them,
// numbers that fit 64 bits. Nothing else is accepted, not even spaces.
std::optional<SemVer> parse_semver(std::string_view text);

// The text without its leading "v" characters ("vv1.0.0" -> "1.0.0").
std::string_view strip_leading_v(std::string_view text);

}  // namespace lumenkiln::updater
