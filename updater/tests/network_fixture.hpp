#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "updater/http_client.hpp"
#include "updater/tests/https_test_server.hpp"
#include "test-support/temp_dir.hpp"
#include "updater/tests/test_pki.hpp"

namespace lumenkiln::updater::testing {

inline constexpr const char* kTrustedHost = "updates.example.test";
inline constexpr const char* kOtherHost = "other.example.test";

// One authority per test program, its certificate in a file for the client,
// and a server certificate for both test hosts.
class TestTrust {
 public:
  static const TestTrust& get() {
    static const TestTrust trust;
    return trust;
  }
  const TestPki& pki() const { return pki_; }
  const TestCertificate& server_certificate() const { return server_; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  TestTrust() : pki_("Lumenkiln Test CA"), server_(pki_.issue_server_certificate({kTrustedHost, kOtherHost})) {
    ca_file_ = (dir_.path() / "ca.pem").string();
    std::ofstream(ca_file_) << pki_.ca_cert_pem();
  }

  TestPki pki_;
  TestCertificate server_;
  test_support::TempDir dir_;
  std::string ca_file_;
};

// A server for both test hosts and the client settings that reach it.
struct TestSite {
  TestSite() : server(TestTrust::get().server_certificate()) {}

  ClientTestOverrides overrides() const {
    return {TestTrust::get().ca_file(), {server.connect_to(kTrustedHost), server.connect_to(kOtherHost)}};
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
