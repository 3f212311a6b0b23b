// zbg-harvest --set-base-url: the window's address saving from the command line. A good address is
// written where the refresh reads it, a bad one or a settings file that cannot take it changes
// nothing, and no page is fetched either way.

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/ini.h"
#include "common/site.h"
#include "store_fixture.h"
#include "test_site.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::WriteFile;

constexpr std::string_view kBadAddress =
    "zbg-harvest: サイトのアドレスが正しくありません。https://ホスト名 の形で入力して"
    "ください(http はこのコンピューター上のサイトだけです)。\n";
constexpr std::string_view kNotWritten =
    "zbg-harvest: 設定ファイル db/zbg.ini に書き込めませんでした。管理者に確認してください。\n";

// Whether a settings file was there and read.
bool Read(const Result<bool>& loaded) {
    return loaded && *loaded;
}

class SetBaseUrlTest : public StoreTest {
protected:
    SetBaseUrlTest() { env_ = test::TestCliEnvironment(Folder(), out_, err_); }

    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunHarvestCli(args, env_);
    }

    std::string Settings() const { return Folder() + "db/zbg.ini"; }
    std::string SavedUrl() const {
        IniFile ini;
        EXPECT_TRUE(Read(ini.Load(Settings())));
        return ini.GetString(kSiteSection, kBaseUrlKey);
    }

    test::TestSite site_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

// Each address is saved as the window saves it, the other lines of the file kept; the refresh
// that follows, with no --base-url, fetches from it.
TEST_F(SetBaseUrlTest, AGoodAddressIsSavedAndTheRefreshReadsIt) {
    struct Case {
        const char* name;
        std::string given;
        std::string saved;
        bool refresh; // the test site listens on 127.0.0.1 only
    };
    const std::string base = site_.BaseUrl(); // http://127.0.0.1:PORT
    const std::string port = base.substr(base.rfind(':') + 1);
    const std::vector<Case> cases = {
        {"as_it_is", base, base, true},
        {"trailing_slash", base + "/", base, true},
        {"blanks_and_upper_case_scheme", "  HTTP://127.0.0.1:" + port + "/ ", base, true},
        {"localhost", "http://localhost:" + port, "http://localhost:" + port, false},
        {"https_with_port", "https://www.example.jp:8443/", "https://www.example.jp:8443", false},
    };
    for (const std::string code : {"001", "002", "003", "004"}) {
        site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Settings(), "[Main]\r\nLastdir=/home/me/csv\r\n[Site]\r\nBaseUrl=https://old.example.jp\r\n");
        const std::size_t requestsBefore = site_.RequestCount();
        ASSERT_EQ(Run({"--set-base-url", c.given}), 0) << err_.str();
        EXPECT_EQ(err_.str(), "");
        EXPECT_EQ(site_.RequestCount(), requestsBefore) << "saving the address fetched a page";
        EXPECT_EQ(SavedUrl(), c.saved);
        IniFile ini;
        ASSERT_TRUE(Read(ini.Load(Settings())));
        EXPECT_EQ(ini.GetString("Main", "Lastdir"), "/home/me/csv");
        if (c.refresh) {
            ASSERT_EQ(Run({"--refresh-genres"}), 0) << err_.str();
            EXPECT_EQ(site_.RequestCount(), requestsBefore + 17) << "the refresh did not fetch from the saved address";
            EXPECT_TRUE(err_.str().ends_with("17/17 取得\n完了\n")) << err_.str();
        }
    }
}

// --folder names the folder whose settings are written; the program folder's stay as they were.
TEST_F(SetBaseUrlTest, FolderOptionWritesThatFoldersSettings) {
    const test::TempFolder other;
    WriteFile(Settings(), "[Site]\r\nBaseUrl=https://kept.example.jp\r\n");
    ASSERT_EQ(Run({"--set-base-url", "https://www.example.jp/", "--folder", other.Path()}), 0) << err_.str();
    EXPECT_EQ(ReadFile(Settings()), "[Site]\r\nBaseUrl=https://kept.example.jp\r\n");
    IniFile ini;
    ASSERT_TRUE(Read(ini.Load(other.Path() + "db/zbg.ini")));
    EXPECT_EQ(ini.GetString(kSiteSection, kBaseUrlKey), "https://www.example.jp");
}

// What the window's address dialog refuses is refused with its text; the file keeps its bytes.
TEST_F(SetBaseUrlTest, ABadAddressIsRefusedAndTheFileIsUnchanged) {
    const std::string before = "[Site]\r\nBaseUrl=https://old.example.jp\r\n";
    for (const std::string bad :
         {"", "www.example.jp", "http://www.example.jp", "https://www.example.jp/path", "https://www.example.jp/?q=1",
          "https://user@www.example.jp", "ftp://www.example.jp"}) {
        SCOPED_TRACE(bad);
        WriteFile(Settings(), before);
        EXPECT_EQ(Run({"--set-base-url", bad}), 2);
        EXPECT_EQ(err_.str(), kBadAddress);
        EXPECT_EQ(ReadFile(Settings()), before);
    }
    std::filesystem::remove(Settings());
    EXPECT_EQ(Run({"--set-base-url=http://www.example.jp"}), 2);
    EXPECT_FALSE(std::filesystem::exists(Settings())) << "a refused address made a settings file";
    EXPECT_EQ(site_.RequestCount(), 0u);
}

// A settings file that cannot take the address: the window's message naming the file in use, and
// the file as it was (a folder, a FIFO, a link or a file that is no text are not replaced).
TEST_F(SetBaseUrlTest, ASettingsFileThatCannotBeWrittenIsNamedAndLeftAlone) {
    for (const test::BadSettingsFile& bad : test::BadSettingsFiles()) {
        SCOPED_TRACE(bad.name);
        std::filesystem::remove_all(Settings());
        bad.make(Settings());
        const std::filesystem::file_type type = std::filesystem::symlink_status(Settings()).type();
        const std::string bytes = type == std::filesystem::file_type::regular ? ReadFile(Settings()) : std::string();
        int status = -1;
        {
            const test::FifoWatchdog watchdog(Settings());
            status = Run({"--set-base-url", "https://www.example.jp"});
            EXPECT_FALSE(watchdog.Fired()) << "saving waited on the settings file";
        }
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err_.str(), kNotWritten);
        EXPECT_EQ(std::filesystem::symlink_status(Settings()).type(), type);
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(ReadFile(Settings()), bytes);
        }
    }
    // A portable folder without its db/: nothing is made there.
    const test::TempFolder bare;
    std::filesystem::remove_all(bare.Path() + "db");
    EXPECT_EQ(Run({"--set-base-url", "https://www.example.jp", "--folder", bare.Path()}), 2);
    EXPECT_EQ(err_.str(), kNotWritten);
    EXPECT_FALSE(std::filesystem::exists(bare.Path() + "db"));
}

// Installed: the settings go to the user's config folder, made when missing; a config folder that
// cannot be made is named by the settings file's full path.
TEST_F(SetBaseUrlTest, InstalledSettingsAreTheUsersAndNamedByTheirPath) {
    const std::string user = Folder() + "user/";
    std::filesystem::create_directories(Folder() + "usr/bin");
    env_.programFolder = ProgramFolder::ForExecutableIn(
        Folder() + "usr/bin", {user + "home", user + "config", user + "data", user + "cache"});
    ASSERT_EQ(Run({"--set-base-url", "https://www.example.jp"}), 0) << err_.str();
    IniFile ini;
    ASSERT_TRUE(Read(ini.Load(user + "config/zbg/zbg.ini")));
    EXPECT_EQ(ini.GetString(kSiteSection, kBaseUrlKey), "https://www.example.jp");

    std::filesystem::remove_all(user + "config");
    WriteFile(user + "config", "a file where the config folder goes");
    EXPECT_EQ(Run({"--set-base-url", "https://www.example.jp"}), 2);
    EXPECT_EQ(err_.str(), "zbg-harvest: 設定ファイル " + user +
                              "config/zbg/zbg.ini に書き込めませんでした。管理者に確認してください。\n");
    EXPECT_EQ(ReadFile(user + "config"), "a file where the config folder goes");
}

// It takes only --folder; the other options and a missing address are usage errors.
TEST_F(SetBaseUrlTest, OtherOptionsAreRefused) {
    WriteFile(Settings(), "[Site]\r\nBaseUrl=https://old.example.jp\r\n");
    const std::string other = "zbg-harvest: --set-base-url には --folder のほかのオプションを付けられません\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--set-base-url", "https://a.example.jp", "--base-url", "https://b.example.jp"}, other},
        {{"--set-base-url", "https://a.example.jp", "--refresh-areas"}, other},
        {{"--refresh-genres", "--set-base-url", "https://a.example.jp"}, other},
        {{"--set-base-url", "https://a.example.jp", "--list", "genres"}, other},
        {{"--set-base-url", "https://a.example.jp", "--out", "x.csv"}, other},
        {{"--set-base-url", "https://a.example.jp", "--resume", "x.csv"}, other},
        {{"--set-base-url"}, "zbg-harvest: オプション --set-base-url に値がありません\n"},
        {{"--set-base-url", "https://a.example.jp", "--set-base-url", "https://b.example.jp"},
         "zbg-harvest: オプション --set-base-url が2回指定されています\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        EXPECT_EQ(Run(args), 2);
        EXPECT_EQ(err_.str(), message);
        EXPECT_EQ(ReadFile(Settings()), "[Site]\r\nBaseUrl=https://old.example.jp\r\n");
    }
}

} // namespace
} // namespace zbg
