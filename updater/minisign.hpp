#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/expected.hpp"

namespace lumenkiln::updater {

// Why a minisign key or signature was refused.
enum class MinisignError {
  // The public key is not base64 text of a minisign public-key file.
  InvalidPublicKey = 1,
  // The signature is not base64 text of a minisign signature file.
  InvalidSignature,
  // The signature uses an algorithm other than Ed25519 ("Ed") or pre-hashed
  // Ed25519 ("ED").
  UnsupportedAlgorithm,
  // The signature was made with another key than the public key's.
  KeyIdMismatch,
  // The signature does not verify the file.
  BadSignature,
  // The global signature does not verify the trusted comment.
  BadTrustedComment,
  // The trusted comment has no "version:" field.
  SignedVersionMissing,
  // The trusted comment's "version:" field names another version.
  SignedVersionMismatch,
};

std::string_view minisign_error_message(MinisignError error);

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512 digest
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Both take the base64 text of the whole minisign file (its comment lines
// included), as the updater settings and the release manifest carry it.
runtime::Expected<MinisignPublicKey, MinisignError> decode_minisign_public_key(std::string_view base64_text);
runtime::Expected<MinisignSignature, MinisignError> decode_minisign_signature(std::string_view base64_text);

// Verifies `data` against the signature: same key id, the signature over
// the file (or its digest), then the global signature over the signature
// and the trusted comment. Returns the trusted comment.
runtime::Expected<std::string, MinisignError> verify_minisign(const MinisignPublicKey& key,
                                                              const MinisignSignature& signature,
                                                              std::span<const std::uint8_t> data);

// The signed-version rule: the first tab-separated field of the trusted
// comment that begins "version:" must name `version`. Both sides lose their
// leading "v" characters and are compared as semantic versions when both
// parse; otherwise the texts as written must be equal byte for byte.
runtime::Expected<std::monostate, MinisignError> check_signed_version(std::string_view trusted_comment,
                                                                      std::string_view version);

}  // namespace lumenkiln::updater
