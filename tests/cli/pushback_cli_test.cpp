// zbg-harvest against a site that pushes back: the countdown while a page waits, the end of a run
// with missed pages or a site that keeps refusing (status, text and the command that resumes), and
// resumes that put the missing rows back, on the local test site with a driven retry clock.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"
#include "driven_clock.h"
#include "harvest/journal.h"
#include "refusing_port.h"
#include "run_site.h"
#include "store_fixture.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::StatusReply;
using test::WriteFile;

using test::TestInterrupt;

const std::vector<std::string> kTwoAreasThreeGenres = {"--prefectures", "27,13", "--genres", "1,3,5"};
constexpr std::string_view kDone = "zbg-harvest: 店舗情報の取得が完了しました。\n";
constexpr std::string_view kResumeHint = "zbg-harvest: 続きを取得するには、次のコマンドを実行してください:\n";
constexpr std::string_view kRefusing =
    "zbg-harvest: サイトからページを取得できない状態が続いたため、取得を中断しました。"
    "時間を置いてから再開してください。\n";

std::string MissedLine(int pages) {
    return "zbg-harvest: " + messages::MissedPagesText(pages) + "\n";
}

// The words a POSIX shell makes of a command line, read back by the shell itself.
std::vector<std::string> ShellWords(const std::string& commandLine) {
    const std::string printWords = "printf '%s\\0' " + commandLine;
    std::FILE* shell = ::popen(printWords.c_str(), "r");
    std::string printed;
    if (shell != nullptr) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) {
            printed.append(buffer, got);
        }
        ::pclose(shell);
    }
    std::vector<std::string> words;
    for (std::size_t start = 0, end; (end = printed.find('\0', start)) != std::string::npos; start = end + 1) {
        words.push_back(printed.substr(start, end - start));
    }
    return words;
}

class PushbackCliTest : public StoreTest {
protected:
    PushbackCliTest() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        WriteFile(Folder() + "db/zbg.ini", "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n");
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
        env_.interrupt = &interrupt_;
        env_.retryClock = &clock_;
    }

    int Run(const std::vector<std::string>& args) {
        err_.str("");
        return RunHarvestCli(args, env_);
    }

    // A fresh run of the criteria into the file.
    int Harvest(const std::string& out, const std::vector<std::string>& criteria,
                const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--out", out};
        args.insert(args.end(), criteria.begin(), criteria.end());
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }

    // Runs the command that the last run printed as its last line, as a shell would split it.
    int RunPrintedCommand() {
        const std::string command = LastLine();
        EXPECT_EQ(command.rfind("zbg-harvest --resume ", 0), 0u) << err_.str();
        std::vector<std::string> words = ShellWords(command);
        EXPECT_FALSE(words.empty()) << command;
        if (words.empty() || words.front() != "zbg-harvest") {
            return -1;
        }
        words.erase(words.begin());
        return Run(words);
    }

    std::string LastLine() const {
        std::vector<std::string> lines;
        SplitText(err_.str(), "\n", lines);
        while (!lines.empty() && lines.back().empty()) {
            lines.pop_back();
        }
        return lines.empty() ? std::string() : lines.back();
    }

    std::string Golden(const std::string& name) const { return test::GoldenCsv(name, site_.BaseUrl()); }

    // The golden file without the rows of these shops.
    std::string GoldenWithout(const std::string& name, const std::vector<std::string>& shops) const {
        std::string kept;
        for (const std::string& row : test::CsvLines(Golden(name))) {
            bool drop = false;
            for (const std::string& shop : shops) {
                drop = drop || row.rfind("\"" + shop + "\",", 0) == 0;
            }
            kept += drop ? std::string() : row + "\r\n";
        }
        return kept;
    }

    test::TestSite site_;
    TestInterrupt interrupt_;
    test::DrivenClock clock_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

struct MissedShopCase {
    const char* name;
    std::string file;    // under the test folder, as given to --out
    bool folder;         // --folder given (the environment's folder then is none)
    bool baseUrl;        // --base-url given
    std::string command; // {folder}, {base} stand for the test folder and the site's address
};

void PrintTo(const MissedShopCase& c, std::ostream* out) {
    *out << c.name;
}

class MissedShopPage : public PushbackCliTest, public ::testing::WithParamInterface<MissedShopCase> {};

// A shop page that never comes ends the run with status 5 and no row for it; the command printed,
// run as the shell reads it once the page is back, fetches that page alone and writes the bytes of
// a run that never missed it.
TEST_P(MissedShopPage, EndsWithStatusFiveAndTheCommandThatPutsTheRowBack) {
    const MissedShopCase& c = GetParam();
    std::vector<std::string> more;
    if (c.folder) {
        more = {"--folder", Folder()};
        env_.programFolder = ProgramFolder("/nonexistent/");
    }
    if (c.baseUrl) {
        more.insert(more.end(), {"--base-url", site_.BaseUrl() + "/"});
        WriteFile(Folder() + "db/zbg.ini", "[Site]\r\n");
    }
    const std::string out = Folder() + c.file;
    const std::string csv = WithCsvExtension(out);
    site_.FailAlways("/str1003/");

    ASSERT_EQ(Harvest(out, kTwoAreasThreeGenres, more), kExitMissedPages) << err_.str();
    const std::string command = ReplaceAll(ReplaceAll(c.command, "{folder}", Folder()), "{base}", site_.BaseUrl());
    const std::string printed = err_.str();
    const std::string end = MissedLine(1) + std::string(kResumeHint) + command + "\n";
    ASSERT_GE(printed.size(), end.size());
    EXPECT_EQ(printed.substr(printed.size() - end.size()), end);
    // The search lines come first, nothing else.
    EXPECT_EQ(printed.find("zbg-harvest: "), printed.size() - end.size()) << printed;
    EXPECT_EQ(ReadFile(csv), GoldenWithout("two_areas_three_genres.csv", {"1003"}));
    EXPECT_TRUE(FileExists(JournalPath(csv)));
    // The first try and three more, after 10, 30 and 90 s.
    EXPECT_EQ(clock_.SecondsWaited(), 130);

    site_.Heal("/str1003/");
    site_.ClearRequests();
    EXPECT_EQ(RunPrintedCommand(), kExitRowsWritten) << err_.str();
    EXPECT_EQ(err_.str(), kDone);
    EXPECT_EQ(ReadFile(csv), Golden("two_areas_three_genres.csv"));
    EXPECT_EQ(test::RequestedPaths(site_), std::vector<std::string>{"/str1003/"});
    EXPECT_FALSE(FileExists(JournalPath(csv)));
    EXPECT_FALSE(FileExists(csv + ".zbgmerge"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MissedShopPage,
    ::testing::Values(MissedShopCase{"plain", "out", false, false, "zbg-harvest --resume '{folder}out.csv'"},
                      MissedShopCase{"folder_and_address", "out.csv", true, true,
                                     "zbg-harvest --resume '{folder}out.csv' --folder '{folder}' --base-url '{base}/'"},
                      MissedShopCase{"space_and_quote", "it's a list", false, true,
                                     "zbg-harvest --resume '{folder}it'\\''s a list.csv' --base-url '{base}/'"},
                      MissedShopCase{
                          "shell_characters", "$(echo a) `echo b` \"$HOME\" *", true, false,
                          "zbg-harvest --resume '{folder}$(echo a) `echo b` \"$HOME\" *.csv' --folder '{folder}'"}),
    [](const ::testing::TestParamInfo<MissedShopCase>& instance) { return std::string(instance.param.name); });

TEST_F(PushbackCliTest, AResumeThatMissesThePageAgainEndsWithStatusFiveAgain) {
    const std::string out = Folder() + "out.csv";
    site_.FailAlways("/str1005/");
    ASSERT_EQ(Harvest(out, kTwoAreasThreeGenres), kExitMissedPages) << err_.str();
    const std::string missed = ReadFile(out);
    const std::string command = LastLine();

    site_.ClearRequests();
    EXPECT_EQ(RunPrintedCommand(), kExitMissedPages) << err_.str();
    // The page's three waits, then the end; no search passes again.
    EXPECT_EQ(err_.str(), "ページを取得できませんでした。10 秒後に再試行します (1/3)\n"
                          "ページを取得できませんでした。30 秒後に再試行します (2/3)\n"
                          "ページを取得できませんでした。90 秒後に再試行します (3/3)\n" +
                              MissedLine(1) + std::string(kResumeHint) + command + "\n");
    EXPECT_EQ(ReadFile(out), missed);
    EXPECT_EQ(test::RequestedPaths(site_), std::vector<std::string>(4, "/str1005/"));
    EXPECT_TRUE(FileExists(JournalPath(out)));

    site_.Heal("/str1005/");
    EXPECT_EQ(RunPrintedCommand(), kExitRowsWritten) << err_.str();
    EXPECT_EQ(ReadFile(out), Golden("two_areas_three_genres.csv"));
}

// Shop pages that the site sends to another host (another loopback address, loopback by name, a
// port nobody listens on) are missed at once, never read there and never waited for, whatever the
// other address would answer: status 5, no row for them; the resume against the site once it no
// longer redirects puts their rows back.
TEST_F(PushbackCliTest, ShopPagesRedirectedOffTheSiteAreMissedAndTheResumePutsThemBack) {
    const test::RefusingPort dead;
    const std::string port = std::to_string(site_.Port());
    const std::vector<std::pair<std::string, std::string>> redirected = {
        {"/str1002/", "http://127.0.0.2:" + port + "/x/"},
        {"/str1003/", "http://localhost:" + port + "/str1004/"}, // a page that would answer
        {"/str1005/", dead.Url("/str1005/")},
    };
    for (const auto& [path, location] : redirected) {
        site_.Redirect(path, location);
    }
    const std::string out = Folder() + "out.csv";
    ASSERT_EQ(Harvest(out, kTwoAreasThreeGenres), kExitMissedPages) << err_.str();
    const std::string end = MissedLine(3) + std::string(kResumeHint) + "zbg-harvest --resume '" + out + "'\n";
    const std::string printed = err_.str();
    ASSERT_GE(printed.size(), end.size());
    EXPECT_EQ(printed.substr(printed.size() - end.size()), end);
    EXPECT_EQ(ReadFile(out), GoldenWithout("two_areas_three_genres.csv", {"1002", "1003", "1005"}));
    EXPECT_EQ(clock_.SecondsWaited(), 0);
    // Each redirect was asked for once and not followed.
    std::vector<std::string> paths = test::RequestedPaths(site_);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/str1002/"), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/str1003/"), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/str1005/"), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/x/"), 0);

    for (const auto& [path, fixture] : test::RunRoutes()) {
        site_.ServeFile(path, fixture);
    }
    site_.ClearRequests();
    EXPECT_EQ(RunPrintedCommand(), kExitRowsWritten) << err_.str();
    EXPECT_EQ(err_.str(), kDone);
    EXPECT_EQ(ReadFile(out), Golden("two_areas_three_genres.csv"));
    paths = test::RequestedPaths(site_);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/str1002/", "/str1003/", "/str1005/"}));
    EXPECT_FALSE(FileExists(JournalPath(out)));
}

// A site that answers 403 to everything after its first requests: three pages missed in a row end
// the run with status 3, whole rows only, and the command; the resume on the healed site gives the
// bytes of a healthy run.
TEST_F(PushbackCliTest, ABlockedSiteEndsWithStatusThreeAndTheResumeGivesTheHealthyBytes) {
    const std::vector<std::string> golden = test::CsvLines(Golden("two_areas_three_genres.csv"));
    struct Case {
        std::size_t allowed; // requests answered before the block
        std::size_t rows;    // lines of the file at the stop, header included
    };
    // Requests in order: result 1, 1001, 1002, result 2, 1003, 1001, result 3, 1004, 1005, result 4
    // (404), result 5, 1006, result 6.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{5, 4}, Case{9, 7}}) {
        SCOPED_TRACE(c.allowed);
        const std::string out = Folder() + "blocked" + std::to_string(c.allowed) + ".csv";
        site_.BlockAfter(c.allowed, 403);
        ASSERT_EQ(Harvest(out, kTwoAreasThreeGenres), kExitUnreachable) << err_.str();
        const std::string command = "zbg-harvest --resume '" + out + "'";
        const std::string end = std::string(kRefusing) + std::string(kResumeHint) + command + "\n";
        const std::string printed = err_.str();
        ASSERT_GE(printed.size(), end.size());
        EXPECT_EQ(printed.substr(printed.size() - end.size()), end);
        EXPECT_EQ(site_.RequestCount(), c.allowed + 3);
        EXPECT_EQ(test::CsvLines(ReadFile(out)), std::vector<std::string>(golden.begin(), golden.begin() + c.rows));
        // Refusals are not waited for.
        EXPECT_EQ(clock_.SecondsWaited(), 0);

        site_.Unblock();
        site_.ClearRequests();
        EXPECT_EQ(RunPrintedCommand(), kExitRowsWritten) << err_.str();
        EXPECT_EQ(ReadFile(out), Golden("two_areas_three_genres.csv"));
        EXPECT_FALSE(FileExists(JournalPath(out)));
        // Nothing that was read before the block is asked for again.
        EXPECT_EQ(site_.RequestCount(), 13u - c.allowed);
        site_.ClearRequests();
    }
}

// A page that waits for its next try shows the countdown: off a terminal one line per wait, on a
// terminal the line redrawn every second; the file is the healthy run's.
TEST_F(PushbackCliTest, AWaitShowsTheCountdownAndTheFileIsTheHealthyOne) {
    const std::vector<std::string> criteria = {"--prefecture", "13", "--subareas", "1,3", "--genres", "0"};
    ASSERT_EQ(Harvest(Folder() + "healthy.csv", criteria), kExitRowsWritten) << err_.str();
    const std::string healthy = ReadFile(Folder() + "healthy.csv");
    const std::string twoSeconds = "ページを取得できませんでした。2 秒後に再試行します (1/3)";
    const std::string oneSecond = "ページを取得できませんでした。1 秒後に再試行します (1/3)";
    const std::string secondTry = "ページを取得できませんでした。2 秒後に再試行します (2/3)";
    const std::string searches = "[1/2] 東京都 （銀座・有楽町） - 焼き鳥 : 2/2件\n"
                                 "[2/2] 東京都 （渋谷） - 焼き鳥 : 2/2件\n";
    struct Case {
        const char* name;
        std::size_t failures; // answers 503 with "Retry-After: 2" before the page
        bool terminal;
        std::string shown; // the waits' part of standard error
    };
    const Case cases[] = {
        {"one wait", 1, false, twoSeconds + "\n" + searches + std::string(kDone)},
        {"two waits", 2, false, twoSeconds + "\n" + secondTry + "\n" + searches + std::string(kDone)},
        {"a terminal", 1, true, "\r" + twoSeconds + "\x1b[K\r" + oneSecond + "\x1b[K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_.errIsTerminal = c.terminal;
        env_.terminalColumns = 200;
        const int waitedBefore = clock_.SecondsWaited();
        site_.FailFirst("/str1002/", c.failures, StatusReply(503, "2"));
        const std::string out = Folder() + "waits.csv";
        ASSERT_EQ(Harvest(out, criteria), kExitRowsWritten) << err_.str();
        if (c.terminal) {
            EXPECT_NE(err_.str().find(c.shown), std::string::npos) << err_.str();
            EXPECT_EQ(LastLine(), kDone.substr(0, kDone.size() - 1));
        } else {
            EXPECT_EQ(err_.str(), c.shown);
        }
        EXPECT_EQ(clock_.SecondsWaited() - waitedBefore, static_cast<int>(2 * c.failures));
        EXPECT_EQ(ReadFile(out), healthy);
    }
}

// 503 and 429 with and without Retry-After on a share of the result and shop pages: every page
// comes after its waits, and the file is the healthy run's, status 0.
TEST_F(PushbackCliTest, ASiteBusyOnAShareOfItsPagesGivesTheHealthyBytes) {
    struct Busy {
        const char* path;
        std::size_t times;
        test::Reply reply;
        int waits; // seconds
    };
    const Busy busy[] = {
        {"/SA13/G001/RC0101/", 1, StatusReply(429, "3"), 3},
        {"/str1002/", 2, StatusReply(503, "1"), 2},
        {"/SA13/G002/", 1, StatusReply(503), 10},
        {"/str1001/", 1, StatusReply(502, "5"), 5},
        {"/str1004/", 3, StatusReply(429, "2"), 6},
        {"/SA27/G002/", 1, StatusReply(504, "1"), 1},
    };
    int waits = 0;
    for (const Busy& b : busy) {
        site_.FailFirst(b.path, b.times, b.reply);
        waits += b.waits;
    }
    const std::string out = Folder() + "busy.csv";
    EXPECT_EQ(Harvest(out, kTwoAreasThreeGenres), kExitRowsWritten) << err_.str();
    EXPECT_EQ(LastLine() + "\n", kDone);
    EXPECT_EQ(ReadFile(out), Golden("two_areas_three_genres.csv"));
    EXPECT_EQ(clock_.SecondsWaited(), waits);
    EXPECT_FALSE(FileExists(JournalPath(out)));
}

// When several ends apply, the weightiest wins: a local fault, then a stop, then the site, then
// missed pages.
TEST_F(PushbackCliTest, AMissedPageGivesWayToAWeightierEnd) {
    struct Case {
        const char* name;
        std::function<void()> spoil; // after a shop page that never comes
        int status;
        std::string end; // the end of standard error
        bool resumeHint;
    };
    const std::string pageFile = Folder() + "db/tmp.dat/kept";
    const Case cases[] = {
        {"page file taken",
         [this, pageFile] {
             const std::string page = site_.Fixture("run/str1004.html");
             site_.Handle("/str1004/", [pageFile, page](const test::RecordedRequest&) {
                 std::filesystem::create_directories(pageFile);
                 return test::BodyReply(page);
             });
         },
         kExitUsage,
         "zbg-harvest: 作業ファイルに書き込めませんでした。ディスクの空き容量と書き込み権限を確認してください。\n",
         false},
        {"interrupt",
         [this] {
             const std::string page = site_.Fixture("run/str1004.html");
             site_.Handle("/str1004/", [this, page](const test::RecordedRequest&) {
                 interrupt_.raised = true;
                 return test::BodyReply(page);
             });
         },
         kExitStopped, "zbg-harvest: 取得処理を中断しました。\n", false},
        // Requests: result 1, 1001, 1002 four times, result 2, 1003, 1001, result 3; then blocked.
        {"site refusing", [this] { site_.BlockAfter(10, 403); }, kExitUnreachable, std::string(kRefusing), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServeRunSite(site_);
        site_.Unblock();
        interrupt_.raised = false;
        std::filesystem::remove_all(Folder() + "db/tmp.dat");
        const std::string out = Folder() + "weightier.csv";
        std::filesystem::remove(JournalPath(out));
        site_.FailAlways("/str1002/");
        c.spoil();
        EXPECT_EQ(Harvest(out, kTwoAreasThreeGenres), c.status) << err_.str();
        const std::string end =
            c.end + (c.resumeHint ? std::string(kResumeHint) + "zbg-harvest --resume '" + out + "'\n" : std::string());
        const std::string printed = err_.str();
        ASSERT_GE(printed.size(), end.size()) << printed;
        EXPECT_EQ(printed.substr(printed.size() - end.size()), end);
        // No row for the missed page, and none hollow.
        EXPECT_EQ(ReadFile(out).find("\"1002\","), std::string::npos);
        for (const std::string& row : test::CsvLines(ReadFile(out))) {
            EXPECT_TRUE(row == test::CsvLines(Golden("two_areas_three_genres.csv")).at(0) ||
                        test::IsWholeRow(row, row.substr(1, 4)))
                << row;
        }
    }
    std::filesystem::remove_all(Folder() + "db/tmp.dat");
}

TEST_F(PushbackCliTest, HelpListsEveryExitStatus) {
    EXPECT_EQ(Run({"--help"}), kExitRowsWritten);
    const std::string help = out_.str();
    const std::string statuses =
        "終了コード:\n"
        "  0  店舗情報を出力した\n"
        "  1  条件に該当するデータがなかった\n"
        "  2  指定、設定または入力ファイルの誤り\n"
        "  3  サイトにアクセスできない、またはサイトがページを返さなくなった\n"
        "  4  中断した\n"
        "  5  完了したが取得できなかったページがある (--resume でそのページだけを取得し直す)\n";
    ASSERT_GE(help.size(), statuses.size());
    EXPECT_EQ(help.substr(help.size() - statuses.size()), statuses);
}

} // namespace
} // namespace zbg
