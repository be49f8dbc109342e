/*
 * Parses semantic versions into SemVer values, orders them and writes them back as text.
 * parse_semver takes the text apart from the right, first the build part, then the pre-release
 * part, until the three core numbers are left. The comparisons lean on what parsing ensures:
 * identifiers are not empty, and pre-release numbers have no leading zeros. A SemVer filled in by
 * hand has to keep to the same rules.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace lumenkiln::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "0" is a number but "01" is not. 18446744073709551615 is the largest value accepted; one more
// makes from_chars report an overflow, which gives nothing.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Returns at least one part, and empty parts are kept so that callers can refuse them: "1.2.3."
// gives four parts, the last one empty. The parts are views into `s`.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Pre-release identifiers must not be numbers with leading zeros; build
// identifiers may be.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  for (auto id : split_dots(s)) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    // parse_number also refuses values beyond 64 bits, so a pre-release number has that limit
    // while a build number may be of any length.
    if (pre_release && is_digits(id) && !parse_number(id)) return std::nullopt;
    out.emplace_back(id);
  }
  return out;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Numbers without leading zeros: the longer one is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, byte order is numeric order, so nothing needs converting: "9" is below
    // "10" by length, "10" below "12" by text.
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Build identifiers may carry leading zeros, so numbers are compared by value
// first and by their text when the values are equal ("01" after "1").
std::strong_ordering compare_build_identifier(const std::string& a, const std::string& b) {
  if (is_digits(a) && is_digits(b)) {
    // "007" becomes "7" and "00" becomes an empty view, so zero is the shortest number of all. The
    // views point into `a` and `b`.
    auto trim = [](const std::string& s) {
      auto nz = s.find_first_not_of('0');
      return nz == std::string::npos ? std::string_view() : std::string_view(s).substr(nz);
    };
    auto ta = trim(a), tb = trim(b);
    if (ta.size() != tb.size()) return ta.size() <=> tb.size();
    if (auto c = ta.compare(tb) <=> 0; c != 0) return c;
    // Without this step "01" and "1" would be equivalent here but unequal under operator==, which
    // compares the texts.
    return a.compare(b) <=> 0;
  }
  return compare_identifier(a, b);
}

template <class Compare>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   Compare compare) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare(a[i], b[i]); c != 0) return c;
  }
  // Reached when the shared part is equal, so "rc" comes before "rc.1", and an empty list before
  // any other.
  return a.size() <=> b.size();
}

std::string join_dots(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // Relies on identifiers not being empty: an empty first one would lose the dot after it.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part must go first because it may contain hyphens. In "1.2.3+b-5" a search for '-'
  // in the whole text would take "5" for a pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    // An empty text after '-' yields one empty identifier, so "1.2.3-" is refused. Later hyphens
    // belong to the identifiers, as in "1.2.3-a-b".
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre_release.empty()) out += '-' + join_dots(pre_release);
  if (!build.empty()) out += '+' + join_dots(build);
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre_release, b.pre_release, compare_identifier); c != 0) return c;
  return compare_lists(a.build, b.build, compare_build_identifier);
}

// A text of nothing but "v" gives an empty view. A capital "V" stays.
std::string_view strip_leading_v(std::string_view text) {
  auto first = text.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

}  // namespace lumenkiln::updater
