#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "updater/tests/minisign_test_key.hpp"

namespace lumenkiln::updater {
namespace {

using testing::as_bytes;
using testing::MinisignTestKey;
using testing::to_base64;

constexpr std::string_view kFile = "\x7f" "ELF release file";

// Signs with `key` and verifies against `verifier`.
runtime::Expected<std::string, MinisignError> sign_and_verify(const MinisignTestKey& key,
                                                              const MinisignTestKey& verifier,
                                                              std::string_view signed_data,
                                                              std::string_view checked_data, bool prehashed) {
  auto pk = decode_minisign_public_key(verifier.public_key_base64());
  EXPECT_TRUE(pk);
  auto sig = decode_minisign_signature(key.signature_base64(as_bytes(signed_data), "version:0.2.0", prehashed));
  EXPECT_TRUE(sig);
  return verify_minisign(*pk, *sig, as_bytes(checked_data));
}

TEST(MinisignTest, VerifiesBothAlgorithms) {
  MinisignTestKey key;
  for (bool prehashed : {false, true}) {
    auto comment = sign_and_verify(key, key, kFile, kFile, prehashed);
    ASSERT_TRUE(comment) << prehashed;
    EXPECT_EQ(*comment, "version:0.2.0");
    auto sig = decode_minisign_signature(key.signature_base64(as_bytes(kFile), "c", prehashed));
    EXPECT_EQ(sig->prehashed, prehashed);
  }
}

TEST(MinisignTest, RefusesOtherBytesAndOtherKeys) {
  MinisignTestKey key;
  MinisignTestKey other;
  for (bool prehashed : {false, true}) {
    auto changed = sign_and_verify(key, key, kFile, "\x7f" "ELF release filE", prehashed);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), MinisignError::BadSignature);
    auto foreign = sign_and_verify(other, key, kFile, kFile, prehashed);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), MinisignError::KeyIdMismatch);
  }
}

TEST(MinisignTest, AKeyWithAForgedIdStillFailsTheSignature) {
  MinisignTestKey key;
  MinisignTestKey other;
  auto pk = decode_minisign_public_key(key.public_key_base64());
  auto sig = decode_minisign_signature(other.signature_base64(as_bytes(kFile), "c"));
  sig->key_id = pk->key_id;
  auto result = verify_minisign(*pk, *sig, as_bytes(kFile));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), MinisignError::BadSignature);
}

TEST(MinisignTest, TheTrustedCommentCannotBeReplaced) {
  MinisignTestKey key;
  std::string file = key.signature_file(as_bytes(kFile), "version:0.2.0");
  auto at = file.find("version:0.2.0");
  file.replace(at, 13, "version:9.9.9");
  auto pk = decode_minisign_public_key(key.public_key_base64());
  auto sig = decode_minisign_signature(to_base64(file));
  ASSERT_TRUE(sig);
  auto result = verify_minisign(*pk, *sig, as_bytes(kFile));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), MinisignError::BadTrustedComment);
}

TEST(MinisignTest, DecodesTheFileFormsLeniently) {
  MinisignTestKey key;
  // Windows line breaks and a line break after the base64 text are fine.
  std::string crlf = key.public_key_file();
  crlf.replace(crlf.find('\n'), 1, "\r\n");
  EXPECT_TRUE(decode_minisign_public_key(to_base64(crlf) + "\n"));
  std::string sig = key.signature_file(as_bytes(kFile), "c");
  for (std::size_t at = sig.find('\n'); at != std::string::npos; at = sig.find('\n', at + 2)) sig.replace(at, 1, "\r\n");
  auto decoded = decode_minisign_signature(to_base64(sig));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->trusted_comment, "c");
}

TEST(MinisignTest, RefusesMalformedFiles) {
  MinisignTestKey key;
  std::string pub = key.public_key_file();
  std::string pub_line = pub.substr(pub.find('\n') + 1);
  const std::string bad_keys[] = {
      "",
      "not base64!",
      to_base64("untrusted comment: x\n"),
      to_base64("comment: x\n" + pub_line),
      to_base64("untrusted comment: x\n" + to_base64("Ed" + std::string(39, 'k')) + "\n"),   // short
      to_base64("untrusted comment: x\n" + to_base64("ED" + std::string(40, 'k')) + "\n"),   // key algorithm
  };
  for (const auto& text : bad_keys) {
    auto pk = decode_minisign_public_key(text);
    ASSERT_FALSE(pk) << text;
    EXPECT_EQ(pk.error(), MinisignError::InvalidPublicKey);
  }

  std::string good = key.signature_file(as_bytes(kFile), "c");
  auto lines = [&] {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < good.size();) {
      auto nl = good.find('\n', at);
      out.push_back(good.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }();
  auto join = [](std::vector<std::string> l) {
    std::string out;
    for (auto& s : l) out += s + "\n";
    return out;
  };
  auto with_line = [&](std::size_t i, std::string text) {
    auto l = lines;
    l[i] = std::move(text);
    return to_base64(join(l));
  };
  std::string raw_sig(74, 's');
  struct Row {
    std::string text;
    MinisignError error;
  } rows[] = {
      {"%%%", MinisignError::InvalidSignature},
      {to_base64(lines[0] + "\n" + lines[1] + "\n"), MinisignError::InvalidSignature},
      {with_line(0, "comment"), MinisignError::InvalidSignature},
      {with_line(2, "trusted comment:c"), MinisignError::InvalidSignature},
      {with_line(1, to_base64(raw_sig.substr(0, 73))), MinisignError::InvalidSignature},
      {with_line(3, to_base64(std::string(63, 'g'))), MinisignError::InvalidSignature},
      {with_line(1, to_base64("Xd" + raw_sig.substr(2))), MinisignError::UnsupportedAlgorithm},
      {with_line(1, to_base64("Ee" + raw_sig.substr(2))), MinisignError::UnsupportedAlgorithm},
  };
  for (const auto& row : rows) {
    auto sig = decode_minisign_signature(row.text);
    ASSERT_FALSE(sig) << row.text;
    EXPECT_EQ(sig.error(), row.error) << row.text;
  }
}

TEST(MinisignTest, SignedVersionRule) {
  struct Row {
    const char* comment;
    const char* version;
    std::optional<MinisignError> error;
  } rows[] = {
      {"version:0.2.0", "0.2.0", std::nullopt},
      {"timestamp:1714558830\tfile:lumenkiln\tversion:v0.2.0", "0.2.0", std::nullopt},
      {"version:0.2.0", "vv0.2.0", std::nullopt},
      {"version:0.2.0-rc.1+b1", "0.2.0-rc.1+b1", std::nullopt},
      {"version:0.2.0\tversion:0.3.0", "0.2.0", std::nullopt},  // the first field decides
      {"version:0.3.0\tversion:0.2.0", "0.2.0", MinisignError::SignedVersionMismatch},
      {"version:0.2.1", "0.2.0", MinisignError::SignedVersionMismatch},
      {"version:0.2.0-rc.1", "0.2.0", MinisignError::SignedVersionMismatch},
      {"version:0.2.0+b2", "0.2.0+b1", MinisignError::SignedVersionMismatch},
      {"version: 0.2.0", "0.2.0", MinisignError::SignedVersionMismatch},  // not a version, not the same text
      {"version:", "0.2.0", MinisignError::SignedVersionMismatch},
      {"version:nightly", "nightly", std::nullopt},  // neither parses: the same text
      {"version:vnightly", "nightly", MinisignError::SignedVersionMismatch},
      {"timestamp:1714558830\tfile:lumenkiln", "0.2.0", MinisignError::SignedVersionMissing},
      {"", "0.2.0", MinisignError::SignedVersionMissing},
      {"the version:0.2.0", "0.2.0", MinisignError::SignedVersionMissing},
      {"Version:0.2.0", "0.2.0", MinisignError::SignedVersionMissing},
  };
  for (const auto& row : rows) {
    auto result = check_signed_version(row.comment, row.version);
    if (row.error) {
      ASSERT_FALSE(result) << row.comment;
      EXPECT_EQ(result.error(), *row.error) << row.comment;
    } else {
      EXPECT_TRUE(result) << row.comment;
    }
  }
}

TEST(MinisignTest, TheCommittedUpdateSigningKeyIsAMinisignPublicKey) {
  std::ifstream in(LUMENKILN_UPDATE_SIGNING_KEY_FILE, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text.size(), 152u);
  EXPECT_TRUE(decode_minisign_public_key(text));
}

}  // namespace
}  // namespace lumenkiln::updater
