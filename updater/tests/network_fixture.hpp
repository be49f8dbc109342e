#pragma once

#include <random>
#include <string>

#include "updater/http_client.hpp"
#include "updater/tests/https_test_server.hpp"
#include "test-support/temp_dir.hpp"
#include "updater/tests/test_pki.hpp"
#include "updater/tests/test_trust.hpp"

namespace lumenkiln::updater::testing {

inline constexpr const char* kTrustedHost = "updates.example.test";
inline constexpr const char* kOtherHost = "other.example.test";

// The authority of this test program, for both test hosts.
inline const TestTrust& test_trust() {
  static const TestTrust trust("Lumenkiln Test CA", {kTrustedHost, kOtherHost});
  return trust;
}

// A server for both test hosts and the client settings that reach it.
struct TestSite {
  TestSite() : server(test_trust().server_certificate()) {}

  ClientTestOverrides overrides() const {
    return {test_trust().ca_file(), {server.connect_to(kTrustedHost), server.connect_to(kOtherHost)}};
  }

  HttpsTestServer server;
};

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

}  // namespace lumenkiln::updater::testing
