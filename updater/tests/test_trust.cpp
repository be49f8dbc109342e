#include "updater/tests/test_trust.hpp"

#include <fstream>
#include <random>
#include <system_error>

namespace lumenkiln::updater::testing {

TestTrust::TestTrust(std::string_view name, const std::vector<std::string>& hosts)
    : pki_(name), server_(pki_.issue_server_certificate(hosts)) {
  dir_ = std::filesystem::temp_directory_path() / ("lumenkiln-updater-ca-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir_);
  ca_file_ = (dir_ / "ca.pem").string();
  std::ofstream(ca_file_) << pki_.ca_cert_pem();
}

TestTrust::~TestTrust() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace lumenkiln::updater::testing
