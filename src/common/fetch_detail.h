#pragma once

// The fetcher's pieces shared by its transfer and its judging; only fetch*.cpp use it.

#include <memory>
#include <openssl/types.h>
#include <string>
#include <vector>

#include "common/fetch.h"

namespace zbg::fetch_detail {

// --- fetch_answer.cpp
// The result of a fetch: what its facts amount to, the final answer's headers when it counts.
FetchResult Judged(const FetchFacts& facts, std::string retryAfter, std::string date);

// --- fetch_address.cpp
// A redirect of a fetch that began at first may lead to the same scheme, host and port, or from
// http to https on the same host at its default port; nowhere else.
bool MayFollow(const std::string& first, const std::string& to);
// libcurl refuses a blank in an address and escapes bytes above 0x7F on its own.
std::string EscapeBlanks(const std::string& url);

// --- fetch_trust.cpp
// The certificates trusted besides the store curl loads, after the OpenSSL convention: the PEM file
// named by SSL_CERT_FILE and the folders (':' between them) named by SSL_CERT_DIR, whose
// certificates go by their subject hashes ("<hash>.0", as `openssl rehash` names them). The file
// is read and parsed once, at the first https connection; the folders are looked in as a chain
// needs them. A file or folder that cannot be read adds nothing, as with OpenSSL's own default
// paths.
class ExtraTrust {
public:
    struct CertificateFree {
        void operator()(X509* certificate) const;
    };
    using Certificate = std::unique_ptr<X509, CertificateFree>;

    ExtraTrust(std::string file, std::string folders);
    static ExtraTrust FromEnvironment();

    bool Empty() const { return file_.empty() && folders_.empty(); }
    // The store a connection is to trust with: the first store curl hands over, with the
    // certificates added (one already there is kept once); for every later connection that same
    // store, since curl loads the same trust into each new one and adding the bundle again to
    // each would cost more than the handshake.
    X509_STORE* AddTo(X509_STORE* store);

private:
    struct StoreFree {
        void operator()(X509_STORE* store) const;
    };

    std::string file_;
    std::string folders_;
    bool read_ = false; // the file was read (or could not be)
    std::vector<Certificate> certificates_;
    // The store filled at the first connection, given to every later one.
    std::unique_ptr<X509_STORE, StoreFree> filled_;
};

} // namespace zbg::fetch_detail
