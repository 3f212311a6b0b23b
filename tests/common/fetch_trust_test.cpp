// The certificates an https page must chain to: the system's store (or the tests' stand-in for it,
// FetchLimits::caFile) plus, after the OpenSSL convention, the file named by SSL_CERT_FILE and the
// folders of hashed certificates named by SSL_CERT_DIR. Against the local https test site.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "common/fetch.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable (or removes it, for nothing) for the life of the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        Set(value);
    }
    ~EnvironmentValue() { Set(before_); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> before_;
};

// "<subject hash>.0", the name OpenSSL looks a certificate up by in a folder.
std::string HashedName(const std::string& certificate) {
    FILE* file = std::fopen(certificate.c_str(), "r");
    EXPECT_NE(file, nullptr) << certificate;
    if (file == nullptr) {
        return "missing.0";
    }
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    EXPECT_NE(cert, nullptr) << certificate;
    char name[32] = "unreadable.0";
    if (cert != nullptr) {
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
        X509_free(cert);
    }
    return name;
}

class FetchTrustTest : public ::testing::Test {
protected:
    FetchTrustTest()
        : site_(test::MakeTestCertificate(siteFolder_.Path())),
          other_(test::MakeTestCertificate(otherFolder_.Path(), {}, "zbg other site")) {
        site_.ServeBody("/page/", "trusted");
        std::filesystem::create_directory(Folder("hashed"));
        std::filesystem::create_symlink(SiteCertificate(), Folder("hashed") + "/" + HashedName(SiteCertificate()));
        std::filesystem::create_directory(Folder("unhashed"));
        std::filesystem::copy_file(SiteCertificate(), Folder("unhashed") + "/site-cert.pem");
        test::WriteFile(Folder("bundle.pem"), test::ReadFile(OtherCertificate()) + test::ReadFile(SiteCertificate()));
    }

    std::string SiteCertificate() const { return siteFolder_.File("site-cert.pem"); }
    std::string OtherCertificate() const { return other_.certificate; }
    std::string Folder(const std::string& name) const { return work_.File(name); }

    // Two pages with one fetcher made after the environment is set: the second through the store
    // the first one left in curl's cache.
    bool BothPagesCome(const FetchLimits& limits, test::TestSite& site) {
        PageFetcher fetcher(limits);
        const std::string file = work_.File("db/tmp.dat");
        const FetchOutcome first = fetcher.Fetch(site.Url("/page/"), file).outcome;
        const FetchOutcome second = fetcher.Fetch(site.Url("/page/"), file).outcome;
        EXPECT_EQ(first, second);
        return first == FetchOutcome::Answered && second == FetchOutcome::Answered;
    }

    static FetchLimits Quick() {
        FetchLimits limits;
        limits.connectTimeout = 5s;
        limits.totalTime = 10s;
        return limits;
    }

    test::TempFolder work_;
    test::TempFolder siteFolder_;
    test::TempFolder otherFolder_;
    test::TestSite site_;
    test::TlsFiles other_;
};

struct TrustCase {
    const char* name;
    // SSL_CERT_FILE and SSL_CERT_DIR, with {site} for the site's certificate, {other} for another
    // site's and {work} for the test's folder; nullptr: not set.
    const char* file;
    const char* dir;
    bool trusted;
};

void PrintTo(const TrustCase& c, std::ostream* out) {
    *out << c.name;
}

class TrustCases : public FetchTrustTest, public ::testing::WithParamInterface<TrustCase> {
protected:
    std::optional<std::string> Value(const char* pattern) const {
        if (pattern == nullptr) {
            return std::nullopt;
        }
        std::string value = pattern;
        for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{site}", SiteCertificate()},
                                         {"{other}", OtherCertificate()},
                                         {"{work}", Folder("")}}) {
            for (std::size_t at = value.find(mark); at != std::string::npos; at = value.find(mark)) {
                value.replace(at, mark.size(), path);
            }
        }
        return value;
    }
};

TEST_P(TrustCases, DecideWhetherTheSiteIsReached) {
    const EnvironmentValue file("SSL_CERT_FILE", Value(GetParam().file));
    const EnvironmentValue dir("SSL_CERT_DIR", Value(GetParam().dir));
    EXPECT_EQ(BothPagesCome(Quick(), site_), GetParam().trusted);
    EXPECT_EQ(site_.RequestCount(), GetParam().trusted ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustCases,
    ::testing::Values(TrustCase{"system_store_alone", nullptr, nullptr, false},
                      TrustCase{"cert_file", "{site}", nullptr, true},
                      TrustCase{"cert_file_bundle", "{work}bundle.pem", nullptr, true},
                      TrustCase{"cert_file_of_another_site", "{other}", nullptr, false},
                      TrustCase{"cert_file_missing", "{work}none.pem", nullptr, false},
                      TrustCase{"empty_values", "", "", false},
                      TrustCase{"cert_dir_hashed", nullptr, "{work}hashed", true},
                      TrustCase{"cert_dir_list", nullptr, "{work}none:{work}unhashed:{work}hashed", true},
                      TrustCase{"cert_dir_without_hashed_names", nullptr, "{work}unhashed", false},
                      TrustCase{"missing_file_and_hashed_dir", "{work}none.pem", "{work}hashed", true}),
    [](const ::testing::TestParamInfo<TrustCase>& c) { return std::string(c.param.name); });

// What the variables name is trusted besides the store, not instead of it: the site whose
// certificate stands for the system's store is still reached, by the same fetcher.
TEST_F(FetchTrustTest, TheVariablesAddToTheStore) {
    test::TestSite otherSite(other_);
    otherSite.ServeBody("/page/", "trusted");
    FetchLimits limits = Quick();
    limits.caFile = OtherCertificate();
    {
        const EnvironmentValue file("SSL_CERT_FILE", std::nullopt);
        const EnvironmentValue dir("SSL_CERT_DIR", std::nullopt);
        EXPECT_TRUE(BothPagesCome(limits, otherSite));
        EXPECT_FALSE(BothPagesCome(limits, site_));
    }
    const EnvironmentValue file("SSL_CERT_FILE", SiteCertificate());
    const EnvironmentValue dir("SSL_CERT_DIR", std::nullopt);
    PageFetcher fetcher(limits);
    const std::string page = work_.File("db/tmp.dat");
    for (test::TestSite* site : {&site_, &otherSite, &site_}) {
        EXPECT_EQ(fetcher.Fetch(site->Url("/page/"), page).outcome, FetchOutcome::Answered) << site->BaseUrl();
    }
}

// Counts the times a file is opened, by anyone (inotify's IN_OPEN). The closes are watched too:
// inotify folds identical events in a row into one, and an open and its close alternate.
class OpenCount {
public:
    explicit OpenCount(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE), 0) << path;
    }
    ~OpenCount() { ::close(fd_); }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    // The opens since the last call.
    int Take() {
        alignas(inotify_event) char buffer[4096];
        int opens = 0;
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd_;
};

// The extra trust is read when the fetcher is made, not again for every connection: a bundle
// named by SSL_CERT_FILE, or a certificate in a folder named by SSL_CERT_DIR, is opened once for
// a fetcher's pages, and each fetcher still trusts it for every page.
TEST_F(FetchTrustTest, TheExtraTrustIsReadOncePerFetcher) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> dir;
        std::string watched;
    };
    const Case cases[] = {
        {"bundle", Folder("bundle.pem"), std::nullopt, Folder("bundle.pem")},
        {"hashed folder", std::nullopt, Folder("hashed"), SiteCertificate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvironmentValue file("SSL_CERT_FILE", c.file);
        const EnvironmentValue dir("SSL_CERT_DIR", c.dir);
        OpenCount opens(c.watched);
        for (int fetcher = 0; fetcher < 2; ++fetcher) {
            PageFetcher pages(Quick());
            for (int page = 0; page < 3; ++page) {
                EXPECT_EQ(pages.Fetch(site_.Url("/page/"), work_.File("db/tmp.dat")).outcome, FetchOutcome::Answered);
            }
            EXPECT_EQ(opens.Take(), 1) << "fetcher " << fetcher;
        }
    }
}

} // namespace
} // namespace zbg
