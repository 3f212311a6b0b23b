// zbg-harvest run in-process against the local test site and a real database file: the same CSV
// bytes as the window's runs, every exit status, a stop in the middle, the set-up refusals.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/folder_lock.h"
#include "common/paths.h"
#include "common/text.h"
#include "driven_clock.h"
#include "harvest/csv_output.h"
#include "harvest/journal.h"
#include "run_site.h"
#include "store_fixture.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::WriteFile;

using test::TestInterrupt;

// Every TEST_F builds a fresh fixture, so the site's handlers, both streams and the interrupt flag
// start over for each test. A test that runs the program twice in one body must empty err_ and
// clear the site's requests itself, as several below do.
class HarvestCliTest : public StoreTest {
protected:
    // The masters go into the database before anything runs, and the local site serves the run
    // pages, so each test starts from the same lists and pages.
    HarvestCliTest() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
        // Both pointers are set after env_ has been replaced by TestCliEnvironment's result; set
        // before it, that assignment would wipe them. They point at members that live as long as
        // the fixture.
        env_.interrupt = &interrupt_;
        env_.retryClock = &clock_;
    }

    // The site's address is appended last, after the test's own options. Tests pass false to show
    // that the address comes from a settings file or a journal instead.
    int Run(std::vector<std::string> args, bool withBaseUrl = true) {
        if (withBaseUrl) {
            args.push_back("--base-url");
            args.push_back(site_.BaseUrl());
        }
        return RunHarvestCli(args, env_);
    }

    // The name has no extension; the program adds ".csv" to it, which is why Csv reads Out() +
    // ".csv".
    std::string Out() const { return Folder() + "out"; }
    std::string Csv() const { return ReadFile(Out() + ".csv"); }
    // The expected text is built for this fixture's site address, so the comparison holds for
    // whatever address the site got.
    std::string Golden(const std::string& name) const { return test::GoldenCsv(name, site_.BaseUrl()); }
    // The last line written to standard error.
    std::string LastMessage() const {
        // An empty standard error gives an empty string rather than an error.
        std::vector<std::string> lines;
        SplitText(err_.str(), "\n", lines);
        return lines.empty() ? std::string() : lines.back();
    }

    test::TestSite site_;
    // Site handlers raise this flag while a page is being served, in place of a signal handler.
    TestInterrupt interrupt_;
    test::DrivenClock clock_; // a page's waits for its next try pass at once
    std::ostringstream out_;
    std::ostringstream err_;
    // env_ holds pointers to out_, err_, interrupt_ and clock_, so every run writes into and reads
    // from this fixture's members.
    CliEnvironment env_;
};

// golden names a file for GoldenCsv; criteria are the search options that follow "--out" and its
// value.
struct GoldenRun {
    const char* golden;
    std::vector<std::string> criteria;
};

// Lets gtest name a failing instance by its golden file instead of dumping the struct's bytes.
void PrintTo(const GoldenRun& run, std::ostream* out) {
    *out << run.golden;
}

class GoldenRuns : public HarvestCliTest, public ::testing::WithParamInterface<GoldenRun> {};

TEST_P(GoldenRuns, WriteTheWindowsBytes) {
    // An earlier file of that name is replaced.
    WriteFile(Out() + ".csv", "old contents that must go\r\n");
    // The criteria come after --out, and Run then adds --base-url, so every instance differs only
    // in its criteria.
    std::vector<std::string> args = {"--out", Out()};
    args.insert(args.end(), GetParam().criteria.begin(), GetParam().criteria.end());
    EXPECT_EQ(Run(args), kExitRowsWritten) << err_.str();
    // The comparison is byte for byte, so the encoding, quoting and CR LF endings all have to
    // match.
    EXPECT_EQ(Csv(), Golden(GetParam().golden));
    EXPECT_EQ(LastMessage(), "zbg-harvest: 店舗情報の取得が完了しました。");
    // The run's page file under db/ is removed once the run ends.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "db/tmp.dat"));
}

// No name generator is given, so the instances are numbered. Two pairs share a golden file on
// purpose: "1,2,4" must write what "all" writes, and naming every sub-area must write what
// "--subareas=all" writes. The "--prefecture=13" form also checks the option=value syntax.
INSTANTIATE_TEST_SUITE_P(
    Criteria, GoldenRuns,
    ::testing::Values(
        // 串焼き alone, 居酒屋 with 立ち飲み by propagation, 寿司: "1,3,5,".
        GoldenRun{"two_areas_three_genres.csv", {"--prefectures", "27,13", "--genres", "1,3,5"}},
        GoldenRun{"all_genres.csv", {"--prefectures", "13", "--genres", "all"}},
        // Every sub-genre checked one by one checks the all-genres box: "lst/", as the window.
        GoldenRun{"all_genres.csv", {"--prefectures", "13", "--genres", "1,2,4"}},
        GoldenRun{"subareas_no_duplicates.csv",
                  {"--prefecture", "13", "--subareas", "3,1", "--genres", "0", "--skip-duplicates"}},
        // Every sub-area named one by one is the same as all: no duplicate check either.
        GoldenRun{"both_all_with_duplicates.csv",
                  {"--prefecture", "13", "--subareas", "1,2,3", "--genres", "all", "--skip-duplicates"}},
        GoldenRun{"both_all_with_duplicates.csv",
                  {"--prefecture=13", "--subareas=all", "--genres=all", "--skip-duplicates"}},
        GoldenRun{"keyword.csv", {"--prefectures", "13", "--genres", "all", "--keyword", " 焼き 鳥 "}}));

// errIsTerminal is left as TestCliEnvironment made it, so progress comes as plain lines. Sub-areas
// 1 and 3 with genre 0 make two searches, [1/2] and [2/2], and each search ends with its counts;
// the done line comes last.
TEST_F(HarvestCliTest, ProgressHasOnePlainLinePerSearchOffATerminal) {
    ASSERT_EQ(Run({"--out", Out(), "--prefecture", "13", "--subareas", "1,3", "--genres", "0"}), kExitRowsWritten);
    EXPECT_EQ(err_.str(), "[1/2] 東京都 （銀座・有楽町） - 焼き鳥 : 2/2件\n"
                          "[2/2] 東京都 （渋谷） - 焼き鳥 : 2/2件\n"
                          "zbg-harvest: 店舗情報の取得が完了しました。\n");
}

TEST_F(HarvestCliTest, BaseAddressComesFromTheSettingsFileOfTheFolder) {
    // The trailing slash after the address still yields the same golden bytes below.
    WriteFile(Folder() + "db/zbg.ini", "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "/\r\n");
    // A program folder that does not exist leaves --folder as the only place where the database
    // and the settings can be found.
    env_.programFolder = ProgramFolder("/nonexistent/");
    EXPECT_EQ(Run({"--out", Out(), "--folder", Folder(), "--prefectures", "13", "--genres", "all"}, false),
              kExitRowsWritten)
        << err_.str();
    EXPECT_EQ(Csv(), Golden("all_genres.csv"));
}

TEST_F(HarvestCliTest, SettingsFileThatCannotBeReadIsASetUpError) {
    // Each case may leave a folder or a special file at this path, so the path is cleared with
    // remove_all before the next case makes its own.
    const std::string settings = Folder() + "db/zbg.ini";
    for (const test::BadSettingsFile& bad : test::BadSettingsFiles()) {
        SCOPED_TRACE(bad.name);
        std::filesystem::remove_all(settings);
        bad.make(settings);
        err_.str("");
        int status = -1;
        {
            // The watchdog lives only for the run, so it has stopped before the status and the
            // output are checked.
            const test::FifoWatchdog watchdog(settings);
            status = Run({"--out", Out(), "--prefectures", "13", "--genres", "all"}, false);
            EXPECT_FALSE(watchdog.Fired()) << "the run waited on the settings file";
        }
        EXPECT_EQ(status, kExitUsage);
        // A case's message may span lines; the program prints it as one line, so the expected text
        // drops the line breaks.
        EXPECT_EQ(err_.str(), "zbg-harvest: " + ReplaceAll(bad.message, "\n", "") + "\n");
        // The settings are read before any request and before the output file is created.
        EXPECT_EQ(site_.RequestCount(), 0u);
        EXPECT_FALSE(std::filesystem::exists(Out() + ".csv"));
    }
}

// A hand-edited file may hold a character CP932 lacks: --list prints the name as the file holds it,
// the name picks its entry and the progress shows it; the CSV and the pages are those of its number.
TEST_F(HarvestCliTest, ANameCp932LacksIsListedPickedAndShownAsTheFileHoldsIt) {
    // The run by number comes first; its CSV and its requested pages are what the run by name must
    // repeat exactly.
    ASSERT_EQ(Run({"--out", Out(), "--prefecture", "13", "--subareas", "1", "--genres", "0"}), kExitRowsWritten)
        << err_.str();
    const std::string byNumber = Csv();
    const std::vector<std::string> pagesByNumber = test::RequestedPaths(site_);
    // The new name begins with a character that has no CP932 form.
    RawExec("UPDATE T02_GROUP SET GroupName = '𠮷祥寺' WHERE AreaNum = 13 AND GroupNum = 1");

    // --list writes to standard output, one "number TAB name" line per sub-area, with the name
    // taken straight from the database.
    ASSERT_EQ(Run({"--list", "subareas", "13"}, false), kExitRowsWritten) << err_.str();
    EXPECT_EQ(out_.str(), "1\t𠮷祥寺\n2\t新宿\n3\t渋谷\n");

    // Both the stream and the request log are reset, so the checks below see only the run by name.
    err_.str("");
    site_.ClearRequests();
    ASSERT_EQ(Run({"--out", Out(), "--prefecture", "13", "--subareas", "𠮷祥寺", "--genres", "0"}), kExitRowsWritten)
        << err_.str();
    EXPECT_EQ(err_.str(), "[1/1] 東京都 （𠮷祥寺） - 焼き鳥 : 2/2件\n"
                          "zbg-harvest: 店舗情報の取得が完了しました。\n");
    // The CSV and the pages depend on the sub-area's number alone, so renaming the sub-area
    // changes neither.
    EXPECT_EQ(Csv(), byNumber);
    EXPECT_EQ(test::RequestedPaths(site_), pagesByNumber);
}

TEST_F(HarvestCliTest, NamesReachTheTerminalWithoutControlCharacters) {
    // A sub-area name and a shop name that would clear the screen and retitle the terminal.
    const std::string escapes = "\x1b[2J\x1b]0;owned\x07";
    // The name carries ESC sequences, a BEL and a CR, built with char() because SQL has no escape
    // for them.
    RawExec("UPDATE T02_GROUP SET GroupName = '銀座' || char(27) || '[2J' || char(27) || ']0;owned' || char(7) || "
            "char(13) || '有楽町' WHERE AreaNum = 13 AND GroupNum = 1");
    // The shop page is read from the test data and served with the same escapes inside the shop's
    // name.
    std::string page = ReadFile(test::TestSite::DefaultDataDir() + "/run/str1001.html");
    page = ReplaceAll(page, "鳥よし", "鳥" + escapes + "よし");
    site_.ServeBody("/str1001/", page);
    const std::vector<std::string> args = {"--out", Out(), "--prefecture", "13", "--subareas", "1", "--genres", "0"};

    ASSERT_EQ(Run(args), kExitRowsWritten) << err_.str();
    EXPECT_EQ(err_.str(), "[1/1] 東京都 （銀座?[2J?]0;owned??有楽町） - 焼き鳥 : 2/2件\n"
                          "zbg-harvest: 店舗情報の取得が完了しました。\n");
    // The CSV keeps the bytes as the site sent them.
    EXPECT_NE(Csv().find(ToCp932("\"炭火焼 鳥" + escapes + "よし\",").bytes()), std::string::npos) << Csv();

    err_.str("");
    env_.errIsTerminal = true;
    // 200 columns leaves room for the whole line, so the bar does not cut the name off.
    env_.terminalColumns = 200;
    ASSERT_EQ(Run(args), kExitRowsWritten) << err_.str();
    const std::string shown = err_.str();
    EXPECT_NE(shown.find("東京都 （銀座?[2J?]0;owned??有楽町） - 焼き鳥"), std::string::npos) << shown;
    // The bar's own controls only: the carriage return before each drawing and the erase after it.
    std::string controls;
    // Gathers every byte below 0x20 except '\n' that reached the terminal.
    for (char c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') {
            controls += c;
        }
    }
    // Each drawing contributes a CR and then the ESC of its "\x1b[K" erase, so the controls come
    // as "\r\x1b" pairs. Once every pair is removed, any other control byte would still be left.
    EXPECT_EQ(ReplaceAll(controls, "\r\x1b", ""), "");
}

TEST_F(HarvestCliTest, NothingFoundLeavesTheHeaderOnly) {
    // Hokkaido's result page is not there: the site answers 404, a page without hits.
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "1", "--genres", "all"}), kExitNoData);
    // The file still gets its header row and its CR LF ending when no shop was found.
    EXPECT_EQ(Csv(), std::string(CsvHeader().bytes()) + "\r\n");
    EXPECT_EQ(LastMessage(), "zbg-harvest: 条件に該当するデータは見つかりませんでした。");
}

TEST_F(HarvestCliTest, SiteOutOfReachIsStatusThree) {
    // RefusingPort supplies an address where connections are refused; RunHarvestCli is called
    // directly, so the fixture's own site address is never added.
    const test::RefusingPort gone;
    const std::string closed = gone.BaseUrl();
    EXPECT_EQ(RunHarvestCli({"--out", Out(), "--prefectures", "13", "--genres", "all", "--base-url", closed}, env_),
              kExitUnreachable);
    // No page was read: the run wrote nothing into the file (a file the set-up made is gone).
    EXPECT_TRUE(!FileExists(Out() + ".csv") || Csv().empty());
    EXPECT_EQ(LastMessage(),
              "zbg-harvest: サイトへのアクセスができませんでした。しばらく時間を置いてから再度実行してください。");
}

TEST_F(HarvestCliTest, InterruptStopsWhileAPageIsOnItsWayWithWholeRows) {
    // The interrupt comes while the second shop page is on its way, and that page never comes:
    // the worker sees the interrupt itself, as the window's Cancel, with nothing else to report.
    std::atomic<int> shopPages{0};
    // The second shop page raises the interrupt and then stalls for two minutes, so the run can
    // only end by noticing the stop while that page is still on its way.
    site_.Handle("/str1002/", [this, &shopPages](const test::RecordedRequest&) {
        interrupt_.raised = true;
        test::Reply reply;
        reply.fault = test::Fault::Stall;
        reply.stallFor = std::chrono::seconds(120);
        // Counts the requests for the page; one means the stalled page was not asked for again.
        ++shopPages;
        return reply;
    });
    // Two prefectures times three genres make six searches, hence the [1/6] in the progress below.
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13,27", "--genres", "1,3,5"}), kExitStopped);
    EXPECT_EQ(shopPages.load(), 1);

    // The header and the first row of the whole run; the page in hand was abandoned, nothing
    // comes after them.
    const std::vector<std::string> rows = test::CsvLines(Csv());
    const std::vector<std::string> golden = test::CsvLines(Golden("two_areas_three_genres.csv"));
    // Only the header and the first shop's row are written; the second shop's row never comes.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], golden.at(0));
    EXPECT_EQ(rows[1], golden.at(1));
    // The result page, then the first and second shop pages, and no request after them.
    EXPECT_EQ(test::RequestedPaths(site_), (std::vector<std::string>{"/SA13/G001/RC0101/", "/str1001/", "/str1002/"}));
    // The search in hand keeps its one line, with the counts it ended with.
    EXPECT_EQ(err_.str(), "中断しています...\n"
                          "[1/6] 東京都 - 串焼き : 2/2件\n"
                          "zbg-harvest: 取得処理を中断しました。\n");
    EXPECT_FALSE(std::filesystem::exists(Folder() + "db/tmp.dat"));
}

TEST_F(HarvestCliTest, ResumeFinishesAStoppedRunWithItsOwnCriteria) {
    // The page is served whole, but the flag it raises stops the run while that search is still in
    // hand, so a journal is left beside the CSV.
    site_.Handle("/str1003/", [this](const test::RecordedRequest&) {
        interrupt_.raised = true;
        test::Reply reply;
        reply.body = site_.Fixture("run/str1003.html");
        return reply;
    });
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13,27", "--genres", "1,3,5"}), kExitStopped);
    ASSERT_TRUE(std::filesystem::exists(Out() + ".csv.zbgrun"));

    // Serving the run site again makes the shop page plain, so the resumed run is not stopped.
    test::ServeRunSite(site_);
    site_.ClearRequests();
    interrupt_.raised = false;
    err_.str("");
    // The site address comes from the journal; the name takes ".csv" as --out does.
    EXPECT_EQ(RunHarvestCli({"--resume", Out(), "--folder", Folder()}, env_), kExitRowsWritten) << err_.str();
    // The rows kept from the stopped run plus the resumed rows must equal a full run's bytes.
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
    EXPECT_FALSE(std::filesystem::exists(Out() + ".csv.zbgrun"));
    EXPECT_EQ(LastMessage(), "zbg-harvest: 店舗情報の取得が完了しました。");
    // The search in hand is read again; the one before it and its shops are not.
    const std::vector<std::string> paths = test::RequestedPaths(site_);
    ASSERT_FALSE(paths.empty());
    // The resumed run starts from the second search's result page; the first search and its shops
    // are not read again.
    EXPECT_EQ(paths[0], "/SA13/G002/");
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/SA13/G001/RC0101/"), 0);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/str1002/"), 0);
}

// Every prefecture has a page on the site but Aomori, whose path the area refresh left empty.
class PathlessPrefectureCliTest : public HarvestCliTest {
protected:
    PathlessPrefectureCliTest() {
        // Every prefecture with an empty AreaID except number 2 gets a path built from its number,
        // e.g. 5 becomes "/SA05/", so only Aomori stays pathless.
        RawExec("UPDATE T01_AREA SET AreaID = printf('/SA%02d/', AreaNum) WHERE AreaID = '' AND AreaNum <> 2");
    }

    static constexpr const char* kNotSearched =
        "zbg-harvest: サイトに地域のページがないため、検索しませんでした: 青森県";

    // How often standard error holds the line.
    long Said(const std::string& line) const {
        // Counts whole lines that match exactly, not lines that merely contain the text.
        std::vector<std::string> lines;
        SplitText(err_.str(), "\n", lines);
        return std::count(lines.begin(), lines.end(), line);
    }

    // Every request names the page of a prefecture or a shop.
    bool OnlyPagesOfTheSite() const {
        const std::vector<std::string> paths = test::RequestedPaths(site_);
        // Returns false when nothing was requested, so a run that asked for no page fails this
        // check too.
        return !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
            return path.starts_with("/SA") || path.starts_with("/str");
        });
    }
};

TEST_F(PathlessPrefectureCliTest, AllPrefecturesWriteTheRowsOfTheOthers) {
    // Each golden file is the one written by a run that names only the prefectures with shops, so
    // every other prefecture must add no row.
    const GoldenRun runs[] = {
        {"all_genres.csv", {"--prefectures", "all", "--genres", "all"}},
        {"all_genres.csv", {"--prefectures", "all", "--genres", "all", "--skip-duplicates"}},
        {"two_areas_three_genres.csv", {"--prefectures", "all", "--genres", "1,3,5"}},
    };
    for (const GoldenRun& run : runs) {
        // The last criterion differs from run to run: "all", "--skip-duplicates" and "1,3,5".
        SCOPED_TRACE(run.criteria.back());
        err_.str("");
        site_.ClearRequests();
        std::vector<std::string> args = {"--out", Out()};
        args.insert(args.end(), run.criteria.begin(), run.criteria.end());
        EXPECT_EQ(Run(args), kExitRowsWritten) << err_.str();
        EXPECT_EQ(Csv(), Golden(run.golden));
        // Once per run, even when several of Aomori's searches are made, as with the three genres
        // of the last run.
        EXPECT_EQ(Said(kNotSearched), 1) << err_.str();
        // Its searches have their lines as searches without shops.
        EXPECT_NE(err_.str().find("] 青森県 - "), std::string::npos) << err_.str();
        EXPECT_EQ(LastMessage(), "zbg-harvest: 店舗情報の取得が完了しました。");
        EXPECT_TRUE(OnlyPagesOfTheSite());
        // A run that ends with every search done leaves no journal behind.
        EXPECT_FALSE(std::filesystem::exists(Out() + ".csv.zbgrun"));
    }
}

TEST_F(PathlessPrefectureCliTest, AResumeGoesOnPastThePrefecture) {
    // Stopped at Iwate, the search after Aomori's.
    site_.Handle("/SA03/lst/", [this](const test::RecordedRequest&) {
        interrupt_.raised = true;
        return test::StatusReply(404);
    });
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "all", "--genres", "all"}), kExitStopped) << err_.str();
    EXPECT_EQ(Said(kNotSearched), 1) << err_.str();
    ASSERT_TRUE(std::filesystem::exists(Out() + ".csv.zbgrun"));

    // From here on the page answers 404 without raising the stop, so the resumed run can go on
    // past it.
    site_.ServeBody("/SA03/lst/", "", 404);
    site_.ClearRequests();
    interrupt_.raised = false;
    err_.str("");
    // The address comes from the journal.
    EXPECT_EQ(Run({"--resume", Out()}, false), kExitRowsWritten) << err_.str();
    EXPECT_EQ(Csv(), Golden("all_genres.csv"));
    // Aomori's search is done already: neither asked for nor said again.
    EXPECT_EQ(Said(kNotSearched), 0) << err_.str();
    EXPECT_TRUE(OnlyPagesOfTheSite());
    // The search that was in hand when the run stopped is the first one the resumed run asks for.
    EXPECT_EQ(test::RequestedPaths(site_).front(), "/SA03/lst/");
}

TEST_F(HarvestCliTest, AJournaledShopPieceWithALineBreakIsADamagedJournal) {
    // A 403 on one shop page ends the run with missed pages and leaves a journal from which the
    // run can be resumed.
    site_.ServeBody("/str1002/", "<html>no</html>", 403);
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "1"}), kExitMissedPages) << err_.str();
    site_.ServeFile("/str1002/", "run/str1002.html");
    const std::string journal = Out() + ".csv.zbgrun";
    const std::string text = ReadFile(journal);
    // The shop's piece in the journal is replaced by one whose text holds an escaped CR LF and a
    // further header-like line.
    const std::string edited = ReplaceAll(text, "\tt:str1002\t", "\tt:x\\r\\nHost: evil\t");
    // Proves that the piece was in the journal and that the replacement took place.
    ASSERT_NE(edited, text);
    // The checksums are recomputed, so the chain itself is valid and only the piece's content is
    // wrong.
    WriteFile(journal, test::RechainJournal(edited));
    const std::string csv = Csv();

    site_.ClearRequests();
    err_.str("");
    // The refusal comes before any request, and the CSV from the first run is left as it was.
    EXPECT_EQ(Run({"--resume", Out()}, false), kExitUsage);
    EXPECT_EQ(err_.str(), "zbg-harvest: 取得の記録が壊れています: " + journal + "\n");
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_EQ(Csv(), csv);
}

// Journal lines, each ending in the checksum chained over the lines up to it.
std::string Chained(const std::vector<std::string>& lines) {
    // Each line is followed by a tab and the chained checksum: the first line's value is
    // Crc32c(line, 0), and every later line continues from the previous value.
    std::string text;
    std::uint32_t chain = 0;
    for (const std::string& line : lines) {
        chain = Crc32c(line, chain);
        // Eight lowercase hex digits plus the terminating NUL that snprintf writes.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", chain);
        text += line + "\t" + hex + "\n";
    }
    return text;
}

TEST_F(HarvestCliTest, ResumeRefusesWhatItCannotContinueAndChangesNothing) {
    // This CSV must survive every case unchanged.
    WriteFile(Out() + ".csv", "kept\r\n");
    struct Case {
        const char* name;
        std::optional<std::string> journal; // none: no journal
        std::string message;
    } cases[] = {
        {"missing", std::nullopt, "続きから再開できる取得の記録がありません: " + Out() + ".csv.zbgrun"},
        {"foreign", "[Config]\nBaseUrl=x\n", "取得の記録ではありません: " + Out() + ".csv.zbgrun"},
        {"other_version", "zbgrun\t7\nshape\tx\n", "取得の記録の版が違います (版 7): " + Out() + ".csv.zbgrun"},
        {"damaged",
         Chained({"zbgrun\t3",
                  "shape\tsite area-box prefecture area all-areas all-genres skip-duplicates keyword "
                  "genre-selection node kind start-time",
                  "site\tt:", "begin"}),
         "取得の記録が壊れています (3行目): " + Out() + ".csv.zbgrun"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so that a journal left by an earlier case cannot answer for the missing
        // one.
        std::filesystem::remove(Out() + ".csv.zbgrun");
        if (c.journal) {
            WriteFile(Out() + ".csv.zbgrun", *c.journal);
        }
        err_.str("");
        // The ".csv" is written out here, while other tests resume by the bare name.
        EXPECT_EQ(Run({"--resume", Out() + ".csv"}), kExitUsage);
        EXPECT_EQ(err_.str(), "zbg-harvest: " + c.message + "\n");
        EXPECT_EQ(Csv(), "kept\r\n");
        if (c.journal) {
            // A refused journal is left byte for byte as it was.
            EXPECT_EQ(ReadFile(Out() + ".csv.zbgrun"), *c.journal);
        }
    }
    // Checked once after the loop: not one of the four cases sent a request.
    EXPECT_EQ(site_.RequestCount(), 0u);
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    // The expected standard error is this text on one line, with the prefix and a '\n' around it.
    std::string message; // after "zbg-harvest: "
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class Refusals : public HarvestCliTest, public ::testing::WithParamInterface<Refusal> {};

// RunHarvestCli is called directly, so the arguments are exactly those of the table and no site
// address is added.
TEST_P(Refusals, EndWithStatusTwoAndOneLineBeforeAnyRequest) {
    EXPECT_EQ(RunHarvestCli(GetParam().args, env_), kExitUsage);
    EXPECT_EQ(err_.str(), "zbg-harvest: " + GetParam().message + "\n");
    // Every refusal comes before the first request.
    EXPECT_EQ(site_.RequestCount(), 0u);
}

// The table's searches are refused before anything is fetched, so this address only has to get
// past the check for a site address.
const std::string kBase = "http://127.0.0.1:9";

// The name generator names each instance by its case. The ranges come from the masters: Tokyo has
// three sub-areas, so 4 lies outside 1-3, and 6 lies outside genres 0-5.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        Refusal{"unknown_option", {"--out", "x", "--verbose"}, "不明なオプションです: --verbose"},
        Refusal{"no_database",
                {"--folder", "/nonexistent", "--out", "x", "--prefectures", "1", "--genres", "all"},
                "DBファイルの設定が正しくありません。管理者に確認してください。"},
        Refusal{"no_base_address",
                {"--out", "x", "--prefectures", "1", "--genres", "all"},
                "サイトのアドレスが設定されていません。管理者に確認してください。"},
        Refusal{"bad_base_address",
                {"--refresh-areas", "--base-url", "http://example.com"},
                "オプション --base-url の値が正しくありません: http://example.com"},
        Refusal{"prefecture_number",
                {"--out", "x", "--prefectures", "13,48", "--genres", "all", "--base-url", kBase},
                "オプション --prefectures の番号がありません: 48 (1-47)"},
        Refusal{"subarea_number",
                {"--out", "x", "--prefecture", "13", "--subareas", "4", "--genres", "all", "--base-url", kBase},
                "オプション --subareas の番号がありません: 4 (1-3)"},
        Refusal{"genre_index",
                {"--out", "x", "--prefectures", "13", "--genres", "5,6", "--base-url", kBase},
                "オプション --genres の番号がありません: 6 (0-5)"},
        // Sent as CP932, these would search for "Caf?" and "?".
        Refusal{"keyword_accent",
                {"--out", "x", "--prefectures", "13", "--genres", "all", "--keyword", "Café", "--base-url", kBase},
                "キーワードに使用できない文字が含まれています。"},
        Refusal{"keyword_symbol",
                {"--out", "x", "--prefectures", "13", "--genres", "all", "--keyword", "喫茶☕", "--base-url", kBase},
                "キーワードに使用できない文字が含まれています。"},
        // Osaka has no sub-areas in these masters: nothing can be checked.
        Refusal{"no_area",
                {"--out", "x", "--prefecture", "27", "--subareas", "all", "--genres", "all", "--base-url", kBase},
                "取得する店舗地域を１つ以上選択してください。"},
        Refusal{"output_folder_missing",
                {"--out", "/nonexistent/list", "--prefectures", "13", "--genres", "all", "--base-url", kBase},
                "出力ファイルのフォルダがありません: /nonexistent"}),
    [](const ::testing::TestParamInfo<Refusal>& instance) { return std::string(instance.param.name); });

TEST_F(HarvestCliTest, FolderOfTheOutputNameStaysAndIsNotWrittenInto) {
    // A folder takes the name the CSV would get.
    std::filesystem::create_directory(Out() + ".csv");
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all"}), kExitUsage);
    EXPECT_EQ(err_.str(), "zbg-harvest: 出力ファイルの名前がフォルダを指しています: " + Out() + ".csv\n");
    // The folder is neither removed nor replaced by a file.
    EXPECT_TRUE(std::filesystem::is_directory(Out() + ".csv"));
    EXPECT_EQ(site_.RequestCount(), 0u);
}

TEST_F(HarvestCliTest, EmptyGenreListIsRefusedAsTheWindowRefusesIt) {
    // With no genres in the database even "all" selects nothing, and the run is refused with the
    // window's message.
    RawExec("DELETE FROM T03_DISH");
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all"}), kExitUsage);
    EXPECT_EQ(err_.str(), "zbg-harvest: 取得する料理ジャンルを１つ以上選択してください。\n");
    EXPECT_FALSE(std::filesystem::exists(Out() + ".csv"));
}

TEST_F(HarvestCliTest, OneFolderServesOneHarvestAtATime) {
    // Another harvest (a window's run or a zbg-harvest) holds the folder.
    auto other = std::make_unique<FolderLock>(ProgramFolder(Folder()));
    ASSERT_TRUE(other->Held());
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all"}), kExitUsage);
    EXPECT_EQ(err_.str(),
              "zbg-harvest: このフォルダでは別の取得処理が実行中です。終了してから再度実行してください。 (" + Folder() +
                  ")\n");
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(Out() + ".csv"));
    // Destroying the lock releases the folder, so the next run proceeds.
    other.reset();

    err_.str("");
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all"}), kExitRowsWritten) << err_.str();
}

// The line the program prints when it cannot write its page file, both before the run and in the
// middle of it.
constexpr std::string_view kPageFileFault =
    "zbg-harvest: 作業ファイルに書き込めませんでした。ディスクの空き容量と書き込み権限を確認してください。";

TEST_F(HarvestCliTest, WhatFailsBeforeTheRunLeavesAnExistingFileAsItWas) {
    struct Case {
        const char* name;
        // shared_ptr<void> can hold a holder of any type, or nothing, and releases it when the
        // case's scope ends.
        std::function<std::shared_ptr<void>()> fault; // held for the run
        std::string message;                          // the line's beginning
    } cases[] = {
        {"database locked", [this] { return std::make_shared<test::HeldDatabase>(DbPath(), "BEGIN EXCLUSIVE"); },
         "zbg-harvest: データベースのエラー: "},
        {"database not writable", [this] { return std::make_shared<test::HeldDatabase>(DbPath(), "BEGIN IMMEDIATE"); },
         "zbg-harvest: データベースのエラー: "},
        {"page file a folder with something in it",
         [this] {
             // A folder with a file inside it sits where the page file should go, so the page file
             // cannot be written there.
             std::filesystem::create_directories(Folder() + "db/tmp.dat/kept");
             return std::shared_ptr<void>();
         },
         std::string(kPageFileFault)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        err_.str("");
        WriteFile(Out() + ".csv", "kept\r\n");
        {
            // The fault is dropped at the end of this scope, before the checks and the clean-up.
            const std::shared_ptr<void> fault = c.fault();
            EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all", "--skip-duplicates"}), kExitUsage);
        }
        // Only the line's beginning is compared, because the database's own text follows it.
        EXPECT_EQ(LastMessage().substr(0, c.message.size()), c.message) << err_.str();
        EXPECT_EQ(Csv(), "kept\r\n");
        EXPECT_EQ(site_.RequestCount(), 0u);
        // Clears what the folder case made; when nothing is there, it does nothing.
        std::filesystem::remove_all(Folder() + "db/tmp.dat");
    }
}

TEST_F(HarvestCliTest, PageFileThatCannotBeStoredMidRunIsStatusTwo) {
    // The page file is taken by a folder while the second shop's page is on its way.
    const std::string page = site_.Fixture("run/str1007.html");
    // The folder appears before the reply leaves, so this page arrives but cannot be stored.
    site_.Handle("/str1007/", [this, page](const test::RecordedRequest&) {
        std::filesystem::create_directories(Folder() + "db/tmp.dat/kept");
        test::Reply reply;
        reply.body = page;
        return reply;
    });
    EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all"}), kExitUsage);
    EXPECT_EQ(LastMessage(), kPageFileFault);
    // The shop whose page could not be stored has no row.
    const std::vector<std::string> golden = test::CsvLines(Golden("all_genres.csv"));
    // Only the header and the first shop's row are written; the run ends at the shop whose page
    // could not be stored.
    EXPECT_EQ(test::CsvLines(Csv()), (std::vector<std::string>{golden.at(0), golden.at(1)}));
}

TEST_F(HarvestCliTest, HelpGoesToStandardOutput) {
    // The help goes out with the same status as a run that wrote rows.
    EXPECT_EQ(Run({"--help"}, false), kExitRowsWritten);
    EXPECT_NE(out_.str().find("zbg-harvest --refresh-areas"), std::string::npos);
    EXPECT_EQ(err_.str(), "");
}

// The master refreshes, against the master pages of the store tests.
class RefreshCliTest : public HarvestCliTest {};

TEST_F(RefreshCliTest, GenreRefreshPrintsEveryPageThenDone) {
    // Only four genre pages are served, yet the progress below counts seventeen pages.
    for (const std::string code : {"001", "002", "003", "004"}) {
        site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
    }
    EXPECT_EQ(Run({"--refresh-genres"}), kExitRowsWritten) << err_.str();
    std::string expected;
    for (int k = 1; k <= 17; ++k) {
        expected += std::to_string(k) + "/17 取得\n";
    }
    EXPECT_EQ(err_.str(), expected + "完了\n");
    // Genres 1 to 4 each have a main row after the refresh.
    EXPECT_EQ(RawText("SELECT count(*) FROM T03_DISH WHERE DishKey BETWEEN 1 AND 4 AND DishSubKey = 0"), "4");
}

TEST_F(RefreshCliTest, AreaRefreshPrintsThePrefecturesItFetched) {
    // The page file of an earlier refresh does not outlive this one.
    WriteFile(Folder() + "tmp.dat", "old page");
    site_.ServeFile("/", "masters/top.html");
    for (const std::string code : {"01", "13", "27", "99"}) {
        site_.ServeFile("/SA" + code + "/", "masters/sa" + code + ".html");
    }
    EXPECT_EQ(Run({"--refresh-areas"}), kExitRowsWritten) << err_.str();
    // Tokyo's page is reported as 13 of 47.
    EXPECT_NE(err_.str().find("13/47 取得\n"), std::string::npos);
    EXPECT_EQ(LastMessage(), "完了");
    EXPECT_NE(RawText("SELECT count(*) FROM T02_GROUP WHERE AreaNum = 13"), "0");
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
}

// A page that waits for its next try shows the countdown: a line per wait, or redrawn in place on
// a terminal; the refresh then goes on.
TEST_F(RefreshCliTest, AWaitForTheNextTryShowsTheCountdown) {
    struct Case {
        const char* name;
        bool terminal;
        std::string waits; // between "1/17 取得\n" and "2/17 取得\n"
    };
    // The 429 reply's "2" and the 503 reply's "1" are the waits that the messages count down.
    const std::string first = "ページを取得できませんでした。2 秒後に再試行します (1/3)";
    const std::string second = "ページを取得できませんでした。1 秒後に再試行します (1/3)";
    const std::string third = "ページを取得できませんでした。1 秒後に再試行します (2/3)";
    const Case cases[] = {
        {"not a terminal", false, first + "\n" + third + "\n"},
        {"a terminal", true, "\r" + first + "\x1b[K\r" + second + "\x1b[K\r" + third + "\x1b[K\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        err_.str("");
        env_.errIsTerminal = c.terminal;
        // Wide enough that no line is cut.
        env_.terminalColumns = 200;
        // Served again in each case, so every case starts the sequence from its first reply.
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
        site_.ServeSequence("/G002/", {test::StatusReply(429, "2"), test::StatusReply(503, "1"),
                                       test::BodyReply(site_.Fixture("masters/g002.html"))});
        EXPECT_EQ(Run({"--refresh-genres"}), kExitRowsWritten) << err_.str();
        std::string expected = "1/17 取得\n" + c.waits;
        for (int k = 2; k <= 17; ++k) {
            expected += std::to_string(k) + "/17 取得\n";
        }
        EXPECT_EQ(err_.str(), expected + "完了\n");
        // The retried page is read in the end: genre 2 has its two rows.
        EXPECT_EQ(RawText("SELECT count(*) FROM T03_DISH WHERE DishKey = 2"), "2");
    }
    // Each case waits 2 + 1 = 3 seconds on the driven clock, so the two cases make 6.
    EXPECT_EQ(clock_.SecondsWaited(), 2 * 3);
}

// Declared early because the spoil member's function type takes this fixture by reference.
class FailedRefreshRuns;

struct FailedRefreshRun {
    const char* name;
    std::function<void(FailedRefreshRuns&)> spoil;
    int status;
    // Both {base} and {folder} are replaced before the comparison.
    std::string message; // the last line, after "zbg-harvest: "; {base} stands for the site's address
};

void PrintTo(const FailedRefreshRun& run, std::ostream* out) {
    *out << run.name;
}

// spoil is a lambda in the parameter table and cannot reach protected members, so this fixture
// makes public what the lambdas need.
class FailedRefreshRuns : public RefreshCliTest, public ::testing::WithParamInterface<FailedRefreshRun> {
public:
    void ServeGenrePages() {
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
    }
    std::string Lists() const {
        // All three lists are put into one string, so a single comparison shows whether any of
        // them changed.
        return RawText("SELECT (SELECT group_concat(AreaNum || AreaID, '|') FROM T01_AREA) || '#' || "
                       "(SELECT group_concat(GroupName || GroupID, '|') FROM T02_GROUP) || '#' || "
                       "(SELECT group_concat(DishName || DishID, '|') FROM T03_DISH)");
    }
    test::TestSite& Site() { return site_; }
    std::string FolderPath() const { return Folder(); }
    TestInterrupt& Interrupt() { return interrupt_; }
    // The address the run uses; a spoil may point it elsewhere.
    std::string base_;
};

TEST_P(FailedRefreshRuns, KeepTheListsAndNameThePage) {
    const FailedRefreshRun& run = GetParam();
    // The snapshot is taken before anything is served or spoiled.
    const std::string before = Lists();
    ServeGenrePages();
    base_ = site_.BaseUrl();
    // The spoil comes after the genre pages are served, so its replies take their place.
    run.spoil(*this);
    EXPECT_EQ(RunHarvestCli({"--refresh-genres", "--base-url", base_}, env_), run.status);
    // Byte for byte: the messages are UTF-8, which the CP932 text helpers would misread.
    std::string expected = "zbg-harvest: " + run.message;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{base}", base_}, {"{folder}", Folder()}}) {
        // The search resumes at the point of replacement, where the substituted value now starts.
        for (std::size_t at = expected.find(mark); at != std::string::npos; at = expected.find(mark, at)) {
            expected.replace(at, mark.size(), value);
        }
    }
    EXPECT_EQ(LastMessage(), expected);
    EXPECT_EQ(Lists(), before);
    // Only a regular file is ruled out, because PageFileCannotGo leaves a folder at this path.
    EXPECT_FALSE(std::filesystem::is_regular_file(Folder() + "tmp.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, FailedRefreshRuns,
    ::testing::Values(
        FailedRefreshRun{"Unreachable",
                         [](FailedRefreshRuns& fixture) {
                             // Static, so that the port keeps refusing after the lambda returns,
                             // through the run and to the end of the process.
                             static const test::RefusingPort gone;
                             fixture.base_ = gone.BaseUrl();
                         },
                         kExitUnreachable, "ページを取得できませんでした: {base}/G001/"},
        FailedRefreshRun{"ServerError",
                         [](FailedRefreshRuns& fixture) { fixture.Site().ServeBody("/G002/", "<h1>oops</h1>", 500); },
                         kExitUnreachable, "ページを取得できませんでした: {base}/G002/ (HTTP 500)"},
        FailedRefreshRun{"EveryPageNotFound",
                         [](FailedRefreshRuns& fixture) {
                             // All four served pages answer 404, so none of the seventeen pages
                             // yields a row.
                             for (const std::string code : {"001", "002", "003", "004"}) {
                                 fixture.Site().ServeBody("/G" + code + "/", "<h1>Not Found</h1>", 404);
                             }
                         },
                         kExitUnreachable,
                         "サイトのページから一覧を一行も読み取れませんでした: {base}/G001/ - {base}/G017/"},
        FailedRefreshRun{
            "PageFileCannotGo",
            [](FailedRefreshRuns& fixture) {
                // A folder with content sits where the refresh's page file goes.
                std::filesystem::create_directories(fixture.FolderPath() + "tmp.dat/kept");
            },
            kExitUsage,
            "作業ファイルに書き込めませんでした。ディスクの空き容量と書き込み権限を確認してください。{folder}tmp.dat "
            "({base}/G001/)"},
        // Ctrl-C while the site stalls: the page in hand is abandoned.
        FailedRefreshRun{"InterruptInAStalledPage",
                         [](FailedRefreshRuns& fixture) {
                             // The handler holds the fixture by reference; it is used only during
                             // this test's run.
                             fixture.Site().Handle("/G003/", [&fixture](const test::RecordedRequest&) {
                                 fixture.Interrupt().raised = true;
                                 test::Reply reply;
                                 reply.fault = test::Fault::Stall;
                                 reply.stallFor = std::chrono::seconds(20);
                                 return reply;
                             });
                         },
                         kExitStopped, "一覧の取り直しを中断しました。一覧は元のままです。"}),
    [](const ::testing::TestParamInfo<FailedRefreshRun>& instance) { return std::string(instance.param.name); });

// zbg-harvest of an installed program: the user's lists copied from the delivered ones, the
// settings in the user's config folder, the page files in the cache folder.
class InstalledHarvestCliTest : public HarvestCliTest {
protected:
    InstalledHarvestCliTest() {
        // An installed layout: the executable's folder bin and the delivered lists under
        // share/zbg.
        std::filesystem::create_directories(Prefix() + "bin");
        std::filesystem::create_directories(Prefix() + "share/zbg");
        // The run's lists, as the package would deliver them.
        std::filesystem::copy_file(DbPath(), Delivered());
        // The four paths are given as the user's home, config, data and cache folders, all inside
        // the test's folder.
        env_.programFolder = ProgramFolder::ForExecutableIn(
            Prefix() + "bin", {User() + "home", User() + "config", User() + "data", User() + "cache"});
    }

    std::string Prefix() const { return Folder() + "usr/"; }
    std::string User() const { return Folder() + "user/"; }
    std::string Delivered() const { return Prefix() + "share/zbg/zbg_data.db"; }
};

TEST_F(InstalledHarvestCliTest, HarvestsWithTheFilesInTheUsersPlaces) {
    std::filesystem::create_directories(User() + "config/zbg");
    WriteFile(User() + "config/zbg/zbg.ini", "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n");
    // No --base-url: the address can only come from the user's config folder.
    ASSERT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all"}, false), kExitRowsWritten) << err_.str();
    EXPECT_EQ(Csv(), Golden("all_genres.csv"));
    // The user's lists are a byte-for-byte copy of the delivered ones.
    EXPECT_EQ(ReadFile(User() + "data/zbg/zbg_data.db"), ReadFile(Delivered()));
    EXPECT_TRUE(std::filesystem::is_directory(User() + "cache/zbg"));
    EXPECT_FALSE(std::filesystem::exists(User() + "cache/zbg/tmp.dat"));
    // The home folder is never created.
    EXPECT_FALSE(std::filesystem::exists(User() + "home"));
}

TEST_F(InstalledHarvestCliTest, ASettingsFileThatCannotBeReadIsNamedByItsPath) {
    const std::string settings = User() + "config/zbg/zbg.ini";
    // A folder with content stands at the settings file's path.
    std::filesystem::create_directories(settings + "/kept");
    EXPECT_EQ(Run({"--refresh-areas"}, false), kExitUsage);
    EXPECT_EQ(err_.str(), "zbg-harvest: 設定ファイル " + settings +
                              " が通常のファイルではありません。管理者に確認してください。\n");
    EXPECT_EQ(site_.RequestCount(), 0u);
}

TEST_F(InstalledHarvestCliTest, AFailedCopyOfTheListsEndsWithTheMessageAndThePath) {
    std::filesystem::remove(Delivered());
    // The delivered file is gone, so the lists cannot be copied; the site address is given, so the
    // failure is the copy's own.
    EXPECT_EQ(Run({"--refresh-areas"}), kExitUsage);
    EXPECT_EQ(err_.str(),
              "zbg-harvest: DBファイルの設定が正しくありません。管理者に確認してください。\n" + Delivered() + "\n");
    EXPECT_EQ(site_.RequestCount(), 0u);
    // A failed copy leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(User() + "data/zbg/zbg_data.db"));
}

// The kind of file and its name from --format and --out.
struct KindName {
    const char* name;
    std::vector<std::string> format; // --format and its value, or nothing
    const char* out;                 // --out, in the test's folder
    const char* file;                // the file written
    OutputKind kind;
};

void PrintTo(const KindName& c, std::ostream* out) {
    *out << c.name;
}

class OutputKinds : public HarvestCliTest, public ::testing::WithParamInterface<KindName> {};

TEST_P(OutputKinds, TheFormatAndTheNameGiveTheKindAndTheFile) {
    const KindName& c = GetParam();
    // The --format options come first, then "--out" with an empty slot and the criteria.
    std::vector<std::string> args = c.format;
    for (const char* arg : {"--out", "", "--prefectures", "27,13", "--genres", "1,3,5"}) {
        args.emplace_back(arg);
    }
    // The slot just after "--out" is filled: index 3 after {"--format", "xlsx"}, index 2 after
    // {"--format=utf8"}, and index 1 when no format is given.
    args[c.format.size() + 1] = Folder() + c.out;
    // Sorted names of the folder's entries that are not folders, so the lists compare in a stable
    // order.
    const auto files = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            if (!entry.is_directory()) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    // What was there before, plus the one file the run should write.
    std::vector<std::string> expected = files();
    expected.emplace_back(c.file);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Run(args), kExitRowsWritten) << err_.str();
    const std::string golden = Golden("two_areas_three_genres.csv");
    const std::string written = ReadFile(Folder() + c.file);
    switch (c.kind) {
    case OutputKind::Sjis:
        EXPECT_EQ(written, golden);
        break;
    case OutputKind::Utf8:
        // A UTF-8 byte order mark, then the golden CP932 bytes converted to UTF-8.
        EXPECT_EQ(written, "\xEF\xBB\xBF" + ToUtf8(Cp932::FromBytes(golden)));
        break;
    case OutputKind::Xlsx:
        // An xlsx workbook is a zip archive, and every zip archive starts with these four bytes.
        EXPECT_TRUE(written.starts_with("PK\x03\x04"));
        break;
    }
    // Nothing else is left in the folder: no file of another name, no journal, no working file.
    EXPECT_EQ(files(), expected);
}

// A name already ending in .xlsx or .csv, in any case, is kept as it is when it agrees with the
// kind; otherwise the kind's extension is appended, as "a.v2" becomes "a.v2.csv" and "b.xlsx"
// under sjis becomes "b.xlsx.csv".
INSTANTIATE_TEST_SUITE_P(
    Table, OutputKinds,
    ::testing::Values(
        KindName{"xlsx_by_its_name", {}, "x.xlsx", "x.xlsx", OutputKind::Xlsx},
        KindName{"xlsx_by_its_name_any_case", {}, "x.XLSX", "x.XLSX", OutputKind::Xlsx},
        KindName{"sjis_by_default", {}, "a", "a.csv", OutputKind::Sjis},
        KindName{"format_xlsx_takes_its_extension", {"--format", "xlsx"}, "a", "a.xlsx", OutputKind::Xlsx},
        KindName{"format_utf8_after_another_dot", {"--format", "utf8"}, "a.v2", "a.v2.csv", OutputKind::Utf8},
        KindName{"format_utf8_csv_any_case", {"--format=utf8"}, "a.CSV", "a.CSV", OutputKind::Utf8},
        KindName{"format_sjis_over_an_xlsx_name", {"--format", "sjis"}, "b.xlsx", "b.xlsx.csv", OutputKind::Sjis}),
    [](const auto& param) { return std::string(param.param.name); });

// A workbook run's resume names the workbook as it is and goes on in the journaled kind.
TEST_F(HarvestCliTest, AWorkbookRunResumesByItsOwnName) {
    site_.Handle("/str1003/", [this](const test::RecordedRequest&) {
        interrupt_.raised = true;
        test::Reply reply;
        reply.body = site_.Fixture("run/str1003.html");
        return reply;
    });
    const std::string book = Folder() + "x.xlsx";
    EXPECT_EQ(Run({"--out", book, "--prefectures", "13,27", "--genres", "1,3,5"}), kExitStopped);
    // The journal is named after the workbook's full name.
    ASSERT_TRUE(std::filesystem::exists(book + ".zbgrun"));
    ASSERT_TRUE(std::filesystem::exists(book));

    test::ServeRunSite(site_);
    interrupt_.raised = false;
    err_.str("");
    // Giving --format along with --resume counts as giving criteria and is refused.
    EXPECT_EQ(RunHarvestCli({"--resume", book, "--format", "xlsx", "--folder", Folder()}, env_), kExitUsage);
    EXPECT_EQ(err_.str(), "zbg-harvest: --resume には取得条件のオプションを付けられません (条件は記録から読みます)\n");
    err_.str("");
    // Without options the run resumes in the kind recorded in the journal.
    EXPECT_EQ(RunHarvestCli({"--resume", book, "--folder", Folder()}, env_), kExitRowsWritten) << err_.str();
    EXPECT_TRUE(ReadFile(book).starts_with("PK\x03\x04"));
    EXPECT_FALSE(std::filesystem::exists(book + ".zbgrun"));
    // Once the run ends, neither a .zbgrows file nor a CSV under the workbook's name is left.
    EXPECT_FALSE(std::filesystem::exists(book + ".zbgrows"));
    EXPECT_FALSE(std::filesystem::exists(book + ".csv"));
}

} // namespace
} // namespace zbg
