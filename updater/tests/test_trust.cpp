/*
 * Builds an authority, its server certificate and a CA file, which the temporary stream flushes
 * and closes before construction ends.
 */
#include "updater/tests/test_trust.hpp"

#include <fstream>

namespace lumenkiln::updater::testing {

TestTrust::TestTrust(std::string_view name, const std::vector<std::string>& hosts)
    : pki_(name), server_(pki_.issue_server_certificate(hosts)), ca_file_((dir_.path() / "ca.pem").string()) {
  std::ofstream(ca_file_) << pki_.ca_cert_pem();
}

}  // namespace lumenkiln::updater::testing
