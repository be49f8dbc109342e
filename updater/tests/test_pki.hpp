#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::updater::testing {

// A certificate and its private key, both PEM.
struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// A certificate authority made in memory for one test run. Its key exists
// only in this process.
class TestPki {
 public:
  explicit TestPki(std::string_view name);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& ca_cert_pem() const { return ca_.cert_pem; }

  // A server certificate for these DNS names, signed by this authority.
  TestCertificate issue_server_certificate(const std::vector<std::string>& dns_names) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  TestCertificate ca_;
};

}  // namespace lumenkiln::updater::testing
