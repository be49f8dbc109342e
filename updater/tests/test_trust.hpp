#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test-support/temp_dir.hpp"
#include "updater/tests/test_pki.hpp"

namespace lumenkiln::updater::testing {

// A test authority for the update clients of a test program: made in memory,
// its certificate in a file of its own for the client's CA setting, and one
// server certificate, signed by it, for every host the program's test
// servers answer for. A program keeps one (its key takes a while to make).
class TestTrust {
 public:
  TestTrust(std::string_view name, const std::vector<std::string>& hosts);
  TestTrust(const TestTrust&) = delete;
  TestTrust& operator=(const TestTrust&) = delete;

  const TestPki& pki() const { return pki_; }
  const TestCertificate& server_certificate() const { return server_; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  TestPki pki_;
  TestCertificate server_;
  test_support::TempDir dir_;
  std::string ca_file_;
};

}  // namespace lumenkiln::updater::testing
