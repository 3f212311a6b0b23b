// The self-signed certificate the test site serves HTTPS with, made fresh for each test folder.

#include <atomic>
#include <functional>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>

#include "test_site.h"

namespace zbg::test {
namespace {

// Turns a failed OpenSSL step into an exception, and first clears the thread's OpenSSL error queue
// so later calls don't see stale errors.
void Check(bool ok, const char* what) {
    if (!ok) {
        ERR_clear_error();
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

void AddExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both this certificate, so extensions such as the subject key
    // identifier are computed from its own key.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
    X509_EXTENSION_free(ext);
}

void WritePem(const std::string& path, const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new_file(path.c_str(), "w");
    Check(bio != nullptr, "cannot create a file");
    // The BIO is freed whatever write returned; the file counts as written only when both the
    // write and the free succeed.
    const bool ok = write(bio) == 1;
    Check(BIO_free(bio) == 1 && ok, "cannot write a file");
}

} // namespace

TlsFiles MakeTestCertificate(const std::string& folder, const std::vector<std::string>& hostNames,
                             const std::string& commonName) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key != nullptr, "no key");
    // keyOwner and cert free the key and the certificate on every exit, including the throws from
    // Check.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> keyOwner(key, EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    Check(cert != nullptr, "no certificate");
    X509* c = cert.get();
    // A process-wide counter gives each certificate made during one run its own serial number: 1,
    // 2, 3 and so on.
    static std::atomic<long> serial{1};
    // Version value 2 means X.509 v3, which the extensions below need; validity runs from one hour
    // ago to one day ahead, so a small clock difference does not reject it.
    Check(X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial++) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600) != nullptr && X509_set_pubkey(c, key) == 1,
          "fields");
    X509_NAME* name = X509_get_subject_name(c);
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1 &&
              X509_set_issuer_name(c, name) == 1,
          "name");
    std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost";
    for (const std::string& host : hostNames) {
        names += ",DNS:" + host;
    }
    AddExtension(c, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, NID_subject_key_identifier, "hash");
    AddExtension(c, NID_subject_alt_name, names);
    Check(X509_sign(c, key, EVP_sha256()) > 0, "signature");

    // Writes site-cert.pem and site-key.pem into folder, replacing any earlier pair; the key is
    // written without encryption.
    TlsFiles files{folder + "/site-cert.pem", folder + "/site-key.pem"};
    WritePem(files.certificate, [c](BIO* bio) { return PEM_write_bio_X509(bio, c); });
    WritePem(files.key,
             [key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    return files;
}

} // namespace zbg::test
