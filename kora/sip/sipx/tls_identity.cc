/*
 * Makes a fresh P-256 key and a certificate signed with that same key, encodes both as PEM in
 * memory and writes them to one file, key first. The small deleters free the OpenSSL objects on
 * every early return.
 */
#include "kora/sip/sipx/tls_identity.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <memory>

namespace kora {
namespace sipx {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

bool TlsIdentity::WriteSelfSigned(const std::string& path) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!key || !cert)
    return false;
  // X.509 versions are encoded from zero, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Offsets are seconds from now: valid from an hour ago, which tolerates a clock that is slightly
  // behind, until 365 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("kora-agent"),
                             -1, -1, 0);
  // The issuer is a copy of the subject, so the name must be complete by now. Signing follows last
  // because the signature covers all these fields.
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    return false;
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      !PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0,
                                nullptr, nullptr) ||
      !PEM_write_bio_X509(bio.get(), cert.get()))
    return false;
  char* data = nullptr;
  // `data` points into the buffer owned by `bio` and must not be used after it is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0)
    return false;
  const bool ok = size > 0 && write(fd, data, static_cast<size_t>(size)) == size;
  close(fd);
  return ok;
}

}  // namespace sipx
}  // namespace kora
