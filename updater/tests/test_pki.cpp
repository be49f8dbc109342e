/*
 * Makes the certificates for the tests' TLS servers in memory with OpenSSL. The constructor
 * creates a P-256 key and a self-signed authority certificate; issue_server_certificate then makes
 * a new key on each call and has the authority sign a certificate for it. Both go through
 * make_certificate, and the results leave as PEM text. A step that fails inside check throws.
 */
#include "updater/tests/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace lumenkiln::updater::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The certificate takes a copy of the extension, so the one made here is freed afterwards.
void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  check(X509_add_ext(cert, ext, -1) == 1, "add extension");
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer, or self-signed when the
// issuer is null.
Cert make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca,
                      const std::vector<std::string>& dns_names) {
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the number below 2^63, so its DER form needs no extra leading zero
  // byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from an hour ago, which tolerates a slightly slow clock, until two days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The subject key identifier below is hashed from the public key of the subject certificate in
  // this context, so that key must already be set.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  add_extension(cert.get(), &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  add_extension(cert.get(), &ctx, NID_key_usage,
                ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
  add_extension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  if (!ca) {
    add_extension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    std::string san;
    for (const auto& dns : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
    add_extension(cert.get(), &ctx, NID_subject_alt_name, san);
  }
  // Signing comes last because the signature covers the fields and extensions set above. X509_sign
  // returns the signature's length, hence the test for more than zero.
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so the text is copied into the string before the
  // BIO is freed.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string to_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

struct TestPki::Keys {
  Key key;
  Cert cert;
};

TestPki::TestPki(std::string_view name) : keys_(std::make_unique<Keys>()) {
  keys_->key = make_key();
  keys_->cert = make_certificate(keys_->key.get(), std::string(name), nullptr, nullptr, true, {});
  ca_.cert_pem = to_pem(keys_->cert.get());
  ca_.key_pem = to_pem(keys_->key.get());
}

// Defined here, where Keys is a complete type, as unique_ptr needs in order to delete it.
TestPki::~TestPki() = default;

TestCertificate TestPki::issue_server_certificate(const std::vector<std::string>& dns_names) const {
  Key key = make_key();
  Cert cert = make_certificate(key.get(), dns_names.empty() ? "server" : dns_names.front(), keys_->cert.get(),
                               keys_->key.get(), false, dns_names);
  return {to_pem(cert.get()), to_pem(key.get())};
}

}  // namespace lumenkiln::updater::testing
