#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumenkiln::updater::testing {

std::string to_base64(std::string_view bytes);
std::span<const std::uint8_t> as_bytes(std::string_view text);

// An Ed25519 key pair made for one test, with minisign's file formats. The
// secret key exists only in this object.
class MinisignTestKey {
 public:
  MinisignTestKey();

  // The public-key file's text, and its base64 form as the updater settings
  // carry it.
  std::string public_key_file() const;
  std::string public_key_base64() const { return to_base64(public_key_file()); }

  // A signature file's text over `data`: "Ed" signs the data itself, "ED"
  // (prehashed) its BLAKE2b-512 digest.
  std::string signature_file(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                             bool prehashed = false) const;
  // Its base64 form, as the release manifest carries it.
  std::string signature_base64(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                               bool prehashed = false) const {
    return to_base64(signature_file(data, trusted_comment, prehashed));
  }

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

}  // namespace lumenkiln::updater::testing
