/*
 * Makes throwaway minisign keys and signs test data in minisign's text formats, with libsodium
 * doing the cryptography. The constructor fills the key pair and a random key id, and the two file
 * methods then only read them. The id goes into both files, so that a verifier can match a
 * signature to its key.
 */
#include "updater/tests/minisign_test_key.hpp"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace lumenkiln::updater::testing {
namespace {

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string out;
  char digits[3];
  // Walks from the last byte to the first, so an id of 01 02 03 04 05 06 07 08 prints as
  // 0807060504030201.
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

std::string raw(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string to_base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL: 3 bytes need 5 characters here, of which 4 remain
  // after the resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

MinisignTestKey::MinisignTestKey() {
  // A second key in the same process gets 1 from sodium_init, which is no failure; only a negative
  // result is.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignTestKey::public_key_file() const {
  std::string blob = "Ed" + raw(key_id_) + raw(public_key_);
  return "untrusted comment: minisign public key " + key_id_hex(key_id_) + "\n" + to_base64(blob) + "\n";
}

std::string MinisignTestKey::signature_file(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                                            bool prehashed) const {
  std::array<std::uint8_t, 64> sig{};
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), secret_key_.data());
  }
  // The second signature covers the 64 bytes of the first followed by the comment text alone,
  // without its "trusted comment: " label. This ties the comment to this one signature.
  std::vector<std::uint8_t> signed_comment(sig.begin(), sig.end());
  signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, signed_comment.data(), signed_comment.size(), secret_key_.data());

  std::string blob = std::string(prehashed ? "ED" : "Ed") + raw(key_id_) + raw(sig);
  return "untrusted comment: signature from minisign secret key\n" + to_base64(blob) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + to_base64(raw(global)) + "\n";
}

}  // namespace lumenkiln::updater::testing
