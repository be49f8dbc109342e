/*
 * Decodes minisign public keys and signatures and checks a file's bytes against them. Both
 * decoders undo base64 twice, once for the whole minisign file and once for the key or signature
 * lines inside it. Their results go into verify_minisign, and the trusted comment that it returns
 * is what check_signed_version is meant to read. The version check does no cryptography of its
 * own, so its answer is worth no more than the verification that came before it. Refused input
 * comes back as a MinisignError.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "updater/semver.hpp"

namespace lumenkiln::updater {
namespace {

using runtime::Unexpected;

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The space at the end belongs to the prefix, so the text cut off behind it starts with the
// comment's own first character.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// libsodium has to be initialised before its other functions are used. sodium_init gives 0 the
// first time, 1 when that was already done and -1 on failure, hence the test for >= 0. The static
// keeps the first result, so a failure is not retried.
bool init_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Four characters give at most three bytes, and the extra 3 cover a remainder: the 56 characters
  // of a public key line get 45 bytes of room for 42 decoded ones.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // Because an end pointer is passed, libsodium reports success even when it stops early at a
  // foreign character. Comparing `end` with the end of the text is what refuses trailing garbage.
  const char* end = nullptr;
  // Line breaks and spaces around the text (or wrapped inside it) are allowed.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a minisign file; a "\r" before each line break is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text`, so the decoded buffer must outlive them. An empty line in the
  // middle is kept, which leaves the later lines at their index; a final line break adds no empty
  // line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// N comes from the destination, so `from` must have at least N readable bytes. The decoders check
// the exact decoded size before they call this.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

}  // namespace

std::string_view minisign_error_message(MinisignError error) {
  switch (error) {
    case MinisignError::InvalidPublicKey:
      return "the public key is not a minisign public key";
    case MinisignError::InvalidSignature:
      return "the signature is not a minisign signature";
    case MinisignError::UnsupportedAlgorithm:
      return "the signature algorithm is not supported";
    case MinisignError::KeyIdMismatch:
      return "the signature was made with another key";
    case MinisignError::BadSignature:
      return "the signature does not match the file";
    case MinisignError::BadTrustedComment:
      return "the trusted comment's signature does not verify";
    case MinisignError::SignedVersionMissing:
      return "the signature states no version";
    case MinisignError::SignedVersionMismatch:
      return "the signature was made for another version";
  }
  return "unknown signature error";
}

runtime::Expected<MinisignPublicKey, MinisignError> decode_minisign_public_key(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) return Unexpected(MinisignError::InvalidPublicKey);
  auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) return Unexpected(MinisignError::InvalidPublicKey);
  auto raw = base64_decode(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below. The size is tested first so that the two indexes exist.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return Unexpected(MinisignError::InvalidPublicKey);
  }
  MinisignPublicKey key;
  copy_into(key.key_id, raw->data() + 2);
  copy_into(key.key, raw->data() + 10);
  return key;
}

runtime::Expected<MinisignSignature, MinisignError> decode_minisign_signature(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) return Unexpected(MinisignError::InvalidSignature);
  auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // Index 1 holds the signature and index 3 the global signature. Lines after the fourth are
  // ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return Unexpected(MinisignError::InvalidSignature);
  }
  auto raw = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return Unexpected(MinisignError::InvalidSignature);
  MinisignSignature sig;
  if ((*raw)[0] != 'E') return Unexpected(MinisignError::UnsupportedAlgorithm);
  if ((*raw)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*raw)[1] != 'd') {
    return Unexpected(MinisignError::UnsupportedAlgorithm);
  }
  copy_into(sig.key_id, raw->data() + 2);
  copy_into(sig.signature, raw->data() + 10);
  // split_lines has already taken off the line ending, so these are exactly the bytes that
  // verify_minisign checks with the global signature.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(sig.global_signature, global->data());
  return sig;
}

runtime::Expected<std::string, MinisignError> verify_minisign(const MinisignPublicKey& key,
                                                              const MinisignSignature& signature,
                                                              std::span<const std::uint8_t> data) {
  if (!init_sodium()) return Unexpected(MinisignError::BadSignature);
  // The id is only a label and proves nothing. Comparing it first lets a wrong key be reported as
  // such instead of as a bad signature.
  if (key.key_id != signature.key_id) return Unexpected(MinisignError::KeyIdMismatch);

  int verified = -1;
  if (signature.prehashed) {
    // The digest has the full 64 bytes and uses no key. Another length would give a different
    // digest, and no "ED" signature would verify.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return Unexpected(MinisignError::BadSignature);

  // The global signature covers the file's signature followed by the
  // trusted comment, so the comment cannot be swapped.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  // The order counts: with a comment of 20 bytes the message has 84 bytes, the 64 of the signature
  // first.
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return Unexpected(MinisignError::BadTrustedComment);
  }
  return signature.trusted_comment;
}

runtime::Expected<std::monostate, MinisignError> check_signed_version(std::string_view trusted_comment,
                                                                      std::string_view version) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string_view> signed_version;
  std::string_view rest = trusted_comment;
  // Walks the tab-separated fields: "timestamp:1\tversion:1.2.0" drops "timestamp:1" and its tab,
  // then finds "1.2.0". The last field has no tab after it, so it is examined before the loop
  // gives up.
  for (;;) {
    auto tab = rest.find('\t');
    auto field = rest.substr(0, tab);
    if (field.starts_with(kField)) {
      signed_version = field.substr(kField.size());
      break;
    }
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  if (!signed_version) return Unexpected(MinisignError::SignedVersionMissing);

  auto a = parse_semver(strip_leading_v(*signed_version));
  auto b = parse_semver(strip_leading_v(version));
  // "v1.2.0" and "1.2.0" are the same version here, while "1.2.0+a" and "1.2.0+b" differ, as build
  // parts count. If either side does not parse, the unstripped texts are compared, so "vnightly"
  // does not match "nightly".
  bool same = a && b ? *a == *b : *signed_version == version;
  if (!same) return Unexpected(MinisignError::SignedVersionMismatch);
  return std::monostate{};
}

}  // namespace lumenkiln::updater
