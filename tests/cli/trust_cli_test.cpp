// zbg-harvest over https: the site's certificate authority is trusted when SSL_CERT_FILE or
// SSL_CERT_DIR names it, in-process against the local https test site and a real database file.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/harvest_cli.h"
#include "driven_clock.h"
#include "store_fixture.h"
#include "test_site.h"

namespace zbg {
namespace {

class TrustCliTest : public StoreTest {
protected:
    TrustCliTest() : site_(test::MakeTestCertificate(certificates_.Path())) {
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
        env_.out = &out_;
        env_.err = &err_;
        env_.programFolder = ProgramFolder(Folder());
        env_.retryClock = &clock_;
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }
    ~TrustCliTest() override {
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }

    int Refresh() {
        err_.str("");
        return RunHarvestCli({"--refresh-genres", "--base-url", site_.BaseUrl()}, env_);
    }
    std::string Certificate() const { return certificates_.File("site-cert.pem"); }

    test::TempFolder certificates_;
    test::TestSite site_;
    test::DrivenClock clock_; // the waits before a page's next try pass at once
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

TEST_F(TrustCliTest, ASiteOfAnotherAuthorityIsReachedOnceTheVariablesNameIt) {
    ASSERT_EQ(site_.BaseUrl().rfind("https://", 0), 0u);
    EXPECT_EQ(Refresh(), kExitUnreachable) << err_.str();
    EXPECT_NE(err_.str().find("ページを取得できませんでした: " + site_.Url("/G001/")), std::string::npos) << err_.str();
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_EQ(RawText("SELECT count(*) FROM T03_DISH"), "0");

    setenv("SSL_CERT_FILE", Certificate().c_str(), 1);
    EXPECT_EQ(Refresh(), kExitRowsWritten) << err_.str();
    EXPECT_NE(RawText("SELECT count(*) FROM T03_DISH"), "0");

    // The folder form: the certificate under its subject hash, as `openssl rehash` names it.
    unsetenv("SSL_CERT_FILE");
    RawExec("DELETE FROM T03_DISH");
    const std::string folder = certificates_.File("hashed");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(Certificate(), folder + "/site-cert.pem");
    if (std::system(("openssl rehash '" + folder + "' >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "no openssl command to hash the folder";
    }
    setenv("SSL_CERT_DIR", folder.c_str(), 1);
    EXPECT_EQ(Refresh(), kExitRowsWritten) << err_.str();
    EXPECT_NE(RawText("SELECT count(*) FROM T03_DISH"), "0");
}

} // namespace
} // namespace zbg
