// The certificates trusted besides the store curl loads, the file's read once for a fetcher: a
// bundle parsed again for every connection costs more than the handshake itself.

#include <cstdlib>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <utility>
#include <vector>

#include "common/fetch_detail.h"

namespace zbg::fetch_detail {

namespace {

// Every certificate of a PEM file, in order; none when the file cannot be read or a block of it
// is broken, as OpenSSL's own loading of such a file gives.
void ReadCertificates(const std::string& path, std::vector<ExtraTrust::Certificate>& into) {
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
        return;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (infos == nullptr) {
        return;
    }
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr) {
            into.emplace_back(info->x509);
            info->x509 = nullptr; // now owned by into
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

} // namespace

void ExtraTrust::CertificateFree::operator()(X509* certificate) const {
    X509_free(certificate);
}

ExtraTrust::ExtraTrust(std::string file, std::string folders) : file_(std::move(file)), folders_(std::move(folders)) {}

ExtraTrust ExtraTrust::FromEnvironment() {
    const auto value = [](const char* name) {
        const char* text = std::getenv(name);
        return std::string(text != nullptr ? text : "");
    };
    return ExtraTrust(value("SSL_CERT_FILE"), value("SSL_CERT_DIR"));
}

void ExtraTrust::StoreFree::operator()(X509_STORE* store) const {
    X509_STORE_free(store);
}

X509_STORE* ExtraTrust::AddTo(X509_STORE* store) {
    if (filled_ != nullptr) {
        return filled_.get();
    }
    // Read at the first https connection: a fetcher that never meets one never reads it.
    if (!read_ && !file_.empty()) {
        ReadCertificates(file_, certificates_);
    }
    read_ = true;
    for (const Certificate& certificate : certificates_) {
        X509_STORE_add_cert(store, certificate.get());
    }
    if (!folders_.empty()) {
        // Looked up by hash when a chain needs it, and kept in the store once found.
        X509_STORE_load_path(store, folders_.c_str());
    }
    // A file or folder that is not there must not stand as the error of the handshake that follows.
    ERR_clear_error();
    if (X509_STORE_up_ref(store) == 1) {
        filled_.reset(store);
    }
    return store;
}

} // namespace zbg::fetch_detail
