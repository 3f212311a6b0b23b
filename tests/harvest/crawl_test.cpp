// The crawl core driven by a plain host: whole runs against the local test site and a real
// database file, the end of a run in every way it can end.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/text.h"
#include "crawl_fixture.h"
#include "harvest/journal.h"
#include "journal_load.h"
#include "refusing_port.h"
#include "store/database.h"

namespace zbg {
namespace {

using test::Area;
using test::CrawlTest;
using test::ReadFile;
using test::RecordingHost;
using test::TokyoSubAreasWithoutDuplicates;
using test::TwoAreasThreeGenres;

// One whole crawl and all it must produce: edits laid on the fixture's default criteria, the
// golden CSV the output must equal, and the exact request log and status lines the host must
// receive.
struct WholeRun {
    const char* name;
    // Edits what Criteria() returns, either through a shared helper or a lambda, so each case
    // names only what differs from the defaults.
    std::function<void(CrawlCriteria&)> criteria;
    const char* golden;
    std::vector<std::string> paths;    // every request, in order
    std::vector<std::string> statuses; // UTF-8
};

// Every case checks the whole visible result of a normal run: the file's bytes, the site's request
// log, the status lines, and one end report that carries no error.
TEST_F(CrawlTest, WholeRunsWriteTheGoldenFiles) {
    // In the first case /str1001/ is fetched in two searches because these criteria do not skip
    // duplicates. An Osaka search that finds nothing still yields one 0/0 status line.
    const WholeRun runs[] = {
        {"two areas by three genres",
         TwoAreasThreeGenres,
         "two_areas_three_genres.csv",
         {"/SA13/G001/RC0101/", "/str1001/", "/str1002/", "/SA13/G002/", "/str1003/", "/str1001/", "/SA13/G003/",
          "/str1004/", "/str1005/", "/SA27/G001/RC0101/", "/SA27/G002/", "/str1006/", "/SA27/G003/"},
         {"東京都 - 串焼き : 1/2件 取得中...", "東京都 - 串焼き : 2/2件 取得中...", "東京都 - 居酒屋 : 1/3件 取得中...",
          "東京都 - 居酒屋 : 2/3件 取得中...", "東京都 - 寿司 : 1/2件 取得中...", "東京都 - 寿司 : 2/2件 取得中...",
          "大阪府 - 串焼き : 0/0件 取得中...", "大阪府 - 居酒屋 : 1/1件 取得中...", "大阪府 - 寿司 : 0/0件 取得中..."}},
        {"all genres",
         [](CrawlCriteria& c) {
             // The spaces around the area name do not reach the status line, which reads plain
             // 東京都.
             c.checkedAreas = {Area(12, " 東京都 ")};
             c.allGenres = true;
             // Once allGenres is set the genre selection is ignored: the only result page asked
             // for is the all-genres lst/ one.
             c.genreSelection = {0, 3, 5};
         },
         "all_genres.csv",
         {"/SA13/lst/", "/str1001/", "/str1007/"},
         {"東京都 - 全料理ジャンル : 1/2件 取得中...", "東京都 - 全料理ジャンル : 2/2件 取得中..."}},
        {"sub-areas, duplicates left out",
         TokyoSubAreasWithoutDuplicates,
         "subareas_no_duplicates.csv",
         {"/SA13/A1301/G001/", "/str1001/", "/str1002/", "/SA13/A1303/G001/", "/str1007/"},
         {"東京都 （銀座・有楽町） - 焼き鳥 : 1/2件 取得中...", "東京都 （銀座・有楽町） - 焼き鳥 : 2/2件 取得中...",
          "東京都 （渋谷） - 焼き鳥 : 1/2件 取得中...", "東京都 （渋谷） - 焼き鳥 : 2/2件 取得中..."}},
        {"both all boxes keep duplicates",
         [](CrawlCriteria& c) {
             // With both all boxes on, skipDuplicates is set yet /str1001/ is fetched twice, so
             // this combination keeps duplicates. Requests follow the order of checkedAreas, and
             // the sub-area code in a path is not the index plus one: 新宿 at index 1 goes to A1304.
             c.areaBoxIndex = 13;
             c.prefectureName = "東京都";
             c.checkedAreas = {Area(0, "銀座・有楽町"), Area(1, "新宿"), Area(2, "渋谷")};
             c.allAreas = true;
             c.allGenres = true;
             c.skipDuplicates = true;
         },
         "both_all_with_duplicates.csv",
         {"/SA13/A1301/lst/", "/str1001/", "/SA13/A1304/lst/", "/str1003/", "/SA13/A1303/lst/", "/str1007/",
          "/str1001/"},
         {"東京都 （銀座・有楽町） - 全料理ジャンル : 1/1件 取得中...",
          "東京都 （新宿） - 全料理ジャンル : 1/1件 取得中...", "東京都 （渋谷） - 全料理ジャンル : 1/2件 取得中...",
          "東京都 （渋谷） - 全料理ジャンル : 2/2件 取得中..."}},
        {"keyword",
         [](CrawlCriteria& c) {
             c.checkedAreas = {Area(12, "東京都")};
             c.allGenres = true;
             // The keyword is trimmed and its inner space becomes '+'. With all genres it follows
             // lst/ as an fwt piece.
             c.keyword = " 焼き 鳥 ";
         },
         "keyword.csv",
         {"/SA13/lst/fwt%e7%84%bc%e3%81%8d+%e9%b3%a5/", "/str1008/"},
         {"東京都 - 全料理ジャンル : 1/1件 取得中..."}},
    };
    for (const WholeRun& run : runs) {
        SCOPED_TRACE(run.name);
        // Only the request log and the shop rows are cleared. The database file and the test site
        // carry over between cases.
        site_.ClearRequests();
        RawExec("DELETE FROM T00_DATA");
        CrawlCriteria criteria = Criteria();
        run.criteria(criteria);
        // Each case gets a new host, so its statuses, end reports and last end start empty.
        RecordingHost host(DbPath());
        Run(host, criteria);

        EXPECT_EQ(Csv(), Golden(run.golden));
        EXPECT_EQ(test::RequestedPaths(site_), run.paths);
        EXPECT_EQ(host.statuses, run.statuses);
        // There is exactly one end report, and at that point the worker no longer counts as
        // running.
        EXPECT_EQ(host.endReports, 1);
        EXPECT_FALSE(host.runningAtEnd);
        EXPECT_EQ(host.lastEnd.outcome, RunOutcome::RowsWritten);
        EXPECT_FALSE(host.lastEnd.error.has_value());
        // The page file under db/ must be gone after a normal end.
        EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
    }
}

// Two areas by three genres make six searches. Each search reports a step, the Osaka ones that
// find no shop included.
TEST_F(CrawlTest, ProgressCountsSearches) {
    CrawlCriteria criteria = Criteria();
    TwoAreasThreeGenres(criteria);
    RecordingHost host(DbPath());
    Run(host, criteria);
    EXPECT_EQ(host.steps, (std::vector<std::string>{"1/6", "2/6", "3/6", "4/6", "5/6", "6/6"}));
}

// Under these criteria the 渋谷 search lists two shops but only /str1007/ is fetched, because 1001
// was already recorded in 銀座・有楽町. Its status still counts 2/2.
TEST_F(CrawlTest, DuplicateCheckRecordsEachShopOnce) {
    CrawlCriteria criteria = Criteria();
    TokyoSubAreasWithoutDuplicates(criteria);
    RecordingHost host(DbPath());
    // Rows are read back in ID order, so the list shows the order of insertion as well as that
    // each shop appears once.
    Run(host, criteria);
    // "str" is not part of the recorded ID.
    EXPECT_EQ(RawText("SELECT group_concat(ShopID, ',') FROM (SELECT ShopID FROM T00_DATA ORDER BY ID)"),
              "1001,1002,1007");
}

// A single search finds no shop. The output keeps only its header, and the outcome tells nothing
// found apart from rows written.
TEST_F(CrawlTest, NothingFoundLeavesTheHeader) {
    CrawlCriteria criteria = Criteria();
    criteria.checkedAreas = {Area(26, "大阪府")};
    criteria.genreSelection = {5};
    RecordingHost host(DbPath());
    Run(host, criteria);
    EXPECT_EQ(Csv(), HeaderOnly());
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::NothingFound);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"大阪府 - 寿司 : 0/0件 取得中..."});
}

// The base URL points at a port that refuses connections, so no request gets an answer.
TEST_F(CrawlTest, SiteOutOfReachEndsAtOnceAndLeavesTheOutputAsItWas) {
    const test::RefusingPort gone;
    // Whether the output survives depends on who made it: a file the user already had is kept byte
    // for byte, while an empty one made by the set-up is removed.
    struct Case {
        const char* name;
        bool madeBySetup;
        std::string before; // the output file's bytes before the run
        bool kept;
    } cases[] = {
        {"the user's earlier file", false, "\"earlier\",\"rows\",\r\n", true},
        {"an empty file the set-up made", true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(OutputPath(), c.before);
        CrawlCriteria criteria = Criteria();
        criteria.checkedAreas = {Area(12, "東京都"), Area(26, "大阪府")};
        criteria.allGenres = true;
        CrawlSettings settings = Settings();
        settings.baseUrl = gone.BaseUrl();
        settings.outputMadeBySetup = c.madeBySetup;
        // A result page left from before must not be read as this search's answer.
        test::WriteFile(Folder() + "db/tmp.dat", site_.Fixture("run/r_13_lst.html"));
        // The fixture's clock keeps counting across the cases, so the wait is compared with its
        // value before this run.
        const int waited = clock_.SecondsWaited();
        RecordingHost host(DbPath());
        Run(host, criteria, settings);

        EXPECT_EQ(host.lastEnd.outcome, RunOutcome::SiteUnreachable);
        EXPECT_FALSE(host.lastEnd.outputWritten);
        // No page counts as missed, because the unreachable site ends the run before any page goes
        // on record.
        EXPECT_EQ(host.lastEnd.missedPages, 0);
        // Not asked for again: a site that never answered is told at once.
        EXPECT_EQ(clock_.SecondsWaited(), waited);
        EXPECT_TRUE(host.retries.empty());
        EXPECT_TRUE(host.statuses.empty());
        EXPECT_EQ(FileExists(OutputPath()), c.kept);
        if (c.kept) {
            EXPECT_EQ(Csv(), c.before);
        }
        // Neither a journal nor the page file stays behind, so there is nothing to resume from.
        EXPECT_FALSE(FileExists(JournalPath(OutputPath())));
        EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
    }
}

TEST_F(CrawlTest, AnyAnswerIsNotOutOfReach) {
    // A 404 is an answer: the site is there, it found nothing.
    CrawlCriteria criteria = Criteria();
    // No page is served for this area, so the site answers with a 404. That gives one request, no
    // retry, and an outcome of nothing found rather than out of reach.
    criteria.checkedAreas = {Area(0, "北海道")};
    criteria.allGenres = true;
    RecordingHost host(DbPath());
    Run(host, criteria);
    EXPECT_EQ(test::RequestedPaths(site_), std::vector<std::string>{"/SA01/lst/"});
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::NothingFound);
}

TEST_F(CrawlTest, StopEndsAfterTheShopInHand) {
    CrawlCriteria criteria = Criteria();
    TwoAreasThreeGenres(criteria);
    RecordingHost host(DbPath());
    // Statuses come one per shop. The third is the first shop of the second search (居酒屋 1/3), and
    // a stop asked for there still lets that shop's row be written.
    host.onStatus = [this](std::size_t count) {
        if (count == 3) {
            worker_->RequestStop();
        }
    };
    Run(host, criteria);
    // Two shops of the first search and the first of the second: whole rows, nothing after.
    const std::string golden = Golden("two_areas_three_genres.csv");
    // Finds the end of the fourth line. Each pass moves just past the next CRLF, so after four
    // passes end sits past the header and rows 1, 2 and 3.
    std::size_t end = 0;
    for (int line = 0; line < 4; ++line) {
        end = golden.find("\r\n", end) + 2;
    }
    EXPECT_EQ(Csv(), golden.substr(0, end));
    // There are only two steps, because the third search never begins.
    EXPECT_EQ(host.steps, (std::vector<std::string>{"1/6", "2/6"}));
    EXPECT_EQ(host.endReports, 1);
    EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
}

TEST_F(CrawlTest, LockedDatabaseEndsTheRunInOrder) {
    CrawlCriteria criteria = Criteria();
    TokyoSubAreasWithoutDuplicates(criteria);
    RecordingHost host(DbPath(), 20);
    sqlite3* other = nullptr;
    // A second connection to the same database file, used to hold a lock the run cannot get past.
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
    // Another program takes the file after the first shop of the run, when its batch of shops
    // has been committed.
    host.onStatus = [other, &host](std::size_t count) {
        if (count == 1) {
            ASSERT_TRUE(host.Db().SaveShops());
            ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
    };
    Run(host, criteria);
    // The lock is held for the whole run and released only after it has ended.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_TRUE(host.lastEnd.error.has_value());
    EXPECT_EQ(host.lastEnd.error->kind, ErrorKind::Database);
    // The message is only searched for "locked", and it is printed in full when that word is
    // absent.
    EXPECT_NE(host.lastEnd.error->text.find("locked"), std::string::npos) << host.lastEnd.error->text;
    EXPECT_EQ(host.endReports, 1);
    EXPECT_FALSE(host.runningAtEnd);
    const std::string golden = Golden("subareas_no_duplicates.csv");
    // Header plus first row. The inner find gives the header's CRLF, the outer find starts past it
    // and finds the end of row 1, and +2 keeps that CRLF.
    EXPECT_EQ(Csv(), golden.substr(0, golden.find("\r\n", golden.find("\r\n") + 2) + 2));
    EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
}

TEST_F(CrawlTest, OutputThatCannotBeOpenedIsNeverWritten) {
    CrawlCriteria criteria = Criteria();
    // The folder does not exist, so neither the output nor its journal (the output path plus
    // .zbgrun) can be created.
    criteria.outputPath = Folder() + "no-such-folder/out.csv";
    criteria.checkedAreas = {Area(12, "東京都")};
    criteria.allGenres = true;
    RecordingHost host(DbPath());
    Run(host, criteria);
    // Its journal beside it cannot be made either, and that comes first.
    EXPECT_EQ(host.lastEnd.error.value_or(Error{}).text,
              "途中経過を記録するファイルを作成できませんでした: " + criteria.outputPath + ".zbgrun");
    // The run fails before any request is made.
    EXPECT_EQ(site_.RequestCount(), 0U);
    EXPECT_FALSE(std::filesystem::exists(criteria.outputPath));
    EXPECT_EQ(host.endReports, 1);
}

TEST_F(CrawlTest, OutputThatCannotBeWrittenIsReported) {
    // A device that is always full: the file opens, its bytes never land. The journal lies in
    // the test's folder, beside the link.
    std::filesystem::create_symlink("/dev/full", OutputPath());
    CrawlCriteria criteria = Criteria();
    criteria.checkedAreas = {Area(12, "東京都")};
    criteria.allGenres = true;
    RecordingHost host(DbPath());
    Run(host, criteria);
    // A failed write to the output is a LocalFile error with its own message, reported once at the
    // end.
    EXPECT_EQ(host.lastEnd.error.value_or(Error{}).text, "選択されたファイルへの書き込みができませんでした。");
    EXPECT_EQ(host.lastEnd.error.value_or(Error{}).kind, ErrorKind::LocalFile);
    EXPECT_EQ(host.endReports, 1);
    EXPECT_FALSE(host.runningAtEnd);
}

// Rows of a golden file as a CSV file holds them: the header, then per data row of the file 'w'
// (kept whole), 'p' (only what a shop whose page does not exist keeps) or '-' (left out).
std::string ExpectedCsv(const std::vector<std::string>& golden, std::string_view rows) {
    // golden[0] is the header, and data row i of the pattern is golden[i + 1]. at() throws if the
    // pattern is longer than the golden rows. For example, "ww--www" yields the header and rows 1,
    // 2, 5, 6 and 7.
    std::string csv = golden.at(0) + "\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != '-') {
            // A 'p' row goes through RowWithoutPage instead of being copied.
            csv += (rows[i] == 'w' ? golden.at(i + 1) : test::RowWithoutPage(golden.at(i + 1))) + "\r\n";
        }
    }
    return csv;
}

// Counts how often one path was requested, so retries at the target can be checked.
std::size_t RequestsAt(const test::TestSite& site, const std::string& path) {
    const std::vector<std::string> paths = test::RequestedPaths(site);
    return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
}

TEST_F(CrawlTest, EachKindOfAnswerAtAResultPageAndAShopPage) {
    // two_areas_three_genres: search 1 (/SA13/G002/) lists 1003 and 1001, rows 3 and 4; search 2
    // lists 1004 first, row 5.
    struct Target {
        // search and entry are zero-based and must match the journal's record of the missed page.
        // An entry of -1 marks the result page itself.
        const char* path;
        int search;
        int entry;
        const char* goneRows;   // the page does not exist
        const char* missedRows; // the page was missed
    } const targets[] = {{"/SA13/G002/", 1, -1, "ww--www", "ww--www"}, {"/str1004/", 2, 0, "wwwwpww", "wwww-ww"}};
    // A result page that is gone or missed loses rows 3 and 4, the shops it would have listed. A
    // shop page that is gone leaves a partial row 5, and one that is missed leaves no row.
    enum class Rows { All, Gone, Missed };
    // drop ends the connection without a reply. cut sends a short body while claiming 5000 bytes.
    // These are the replies used where a kind's statuses hold 0.
    test::Reply drop;
    drop.fault = test::Fault::Drop;
    test::Reply cut;
    cut.fault = test::Fault::CutShort;
    cut.body = "<html>";
    cut.claimedLength = 5000;
    // Waits follow 10, then 30, then 90 seconds, with at most three retries and four requests in
    // all. 404 and 410 are answers and are not retried. 401 and 403 are missed at once. 429, the
    // 5xx codes, a dropped connection and a cut body are retried.
    struct Kind {
        const char* name;
        std::vector<int> statuses; // in turn, the last for ever after; 0: the reply below
        test::Reply other;
        Rows rows;
        std::size_t requests; // at the target
        int waited;           // seconds
        RunOutcome outcome;
    } const kinds[] = {
        {"200", {200}, {}, Rows::All, 1, 0, RunOutcome::RowsWritten},
        {"404", {404}, {}, Rows::Gone, 1, 0, RunOutcome::RowsWritten},
        {"410", {410}, {}, Rows::Gone, 1, 0, RunOutcome::RowsWritten},
        {"503 then 200", {503, 200}, {}, Rows::All, 2, 10, RunOutcome::RowsWritten},
        {"500, 502, 504 then 200", {500, 502, 504, 200}, {}, Rows::All, 4, 10 + 30 + 90, RunOutcome::RowsWritten},
        {"429 then 200", {429, 200}, {}, Rows::All, 2, 10, RunOutcome::RowsWritten},
        {"503 for ever", {503}, {}, Rows::Missed, 4, 10 + 30 + 90, RunOutcome::MissedPages},
        {"403", {403}, {}, Rows::Missed, 1, 0, RunOutcome::MissedPages},
        {"401", {401}, {}, Rows::Missed, 1, 0, RunOutcome::MissedPages},
        {"no answer, the site having answered", {0}, drop, Rows::Missed, 4, 10 + 30 + 90, RunOutcome::MissedPages},
        {"a body cut short, then the page", {0, 200}, cut, Rows::All, 2, 10, RunOutcome::RowsWritten},
    };
    for (const Target& target : targets) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(target.path) + ": " + kind.name);
            // The site is served afresh, then the target path alone is given this kind's replies
            // in turn.
            test::ServeRunSite(site_);
            std::vector<test::Reply> replies;
            for (const int status : kind.statuses) {
                replies.push_back(status == 0 ? kind.other
                                              : test::FixtureReply(site_, test::RunFixture(target.path), status));
            }
            test::ServeInTurn(site_, target.path, replies);
            site_.ClearRequests();
            // Each iteration starts with no journal, no rows and a zeroed clock, so the journal,
            // the output and the seconds waited belong to this run alone.
            RemoveFile(JournalPath(OutputPath()));
            RawExec("DELETE FROM T00_DATA");
            clock_.Reset();
            CrawlCriteria criteria = Criteria();
            TwoAreasThreeGenres(criteria);
            RecordingHost host(DbPath());
            Run(host, criteria);

            const std::vector<std::string> golden = test::GoldenRows("two_areas_three_genres.csv", site_.BaseUrl());
            const char* rows = kind.rows == Rows::All    ? "wwwwwww"
                               : kind.rows == Rows::Gone ? target.goneRows
                                                         : target.missedRows;
            EXPECT_EQ(Csv(), ExpectedCsv(golden, rows));
            EXPECT_EQ(RequestsAt(site_, target.path), kind.requests);
            EXPECT_EQ(clock_.SecondsWaited(), kind.waited);
            // Every second of a wait is shown, counting down.
            EXPECT_EQ(host.retries.size(), static_cast<std::size_t>(kind.waited));
            if (kind.waited > 0) {
                // The countdown starts at 10 with attempt 1 of 3. With two requests the last line
                // is the final second of that first wait. A full schedule ends on the final second
                // of attempt 3.
                EXPECT_EQ(host.retries.front(), "ページを取得できませんでした。10 秒後に再試行します (1/3)");
                EXPECT_EQ(host.retries.back(), kind.requests == 2
                                                   ? "ページを取得できませんでした。1 秒後に再試行します (1/3)"
                                                   : "ページを取得できませんでした。1 秒後に再試行します (3/3)");
            }
            EXPECT_EQ(host.lastEnd.outcome, kind.outcome);
            EXPECT_FALSE(host.lastEnd.error.has_value()) << host.lastEnd.error->text;
            EXPECT_TRUE(host.lastEnd.outputWritten);
            EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
            const bool missed = kind.rows == Rows::Missed;
            // Exactly one page is missed: the target, after whatever retries it had.
            EXPECT_EQ(host.lastEnd.missedPages, missed ? 1 : 0);
            // The page goes on record with what it takes to fetch it again; the journal stays.
            ASSERT_EQ(FileExists(JournalPath(OutputPath())), missed);
            if (missed) {
                const std::optional<ResumeState> state = test::LoadedJournal(OutputPath());
                ASSERT_TRUE(state.has_value());
                ASSERT_EQ(state->missed.size(), 1u);
                EXPECT_EQ(state->missed[0].search, target.search);
                EXPECT_EQ(state->missed[0].entry, target.entry);
                // A missed shop page records the ID taken from its path: substr(1, 7) of
                // "/str1004/" is "str1004". A missed result page records an empty piece.
                EXPECT_EQ(state->missed[0].piece.bytes(),
                          target.entry < 0 ? "" : std::string(target.path).substr(1, 7));
                // searchIndex equals searchCount, so the run went through every search even with
                // the page missed.
                EXPECT_EQ(state->searchIndex, state->searchCount);
            }
        }
    }
}

TEST_F(CrawlTest, PageFileThatCannotBeStoredEndsTheRunWithWholeRows) {
    // The page file is taken by a folder with something in it as the run goes on.
    struct Case {
        const char* name;
        std::size_t afterStatus; // the folder appears after this status update
        const char* rows;        // of two_areas_three_genres.csv
        std::vector<std::string> paths;
    } cases[] = {
        {"before a shop page", 1, "w", {"/SA13/G001/RC0101/", "/str1001/"}},
        {"before a result page", 2, "ww", {"/SA13/G001/RC0101/", "/str1001/", "/str1002/"}},
    };
    const std::vector<std::string> golden = test::GoldenRows("two_areas_three_genres.csv", site_.BaseUrl());
    const std::string pageFile = Folder() + "db/tmp.dat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears a plain file as well as the folder the previous case left.
        std::filesystem::remove_all(pageFile);
        // The set-up removes the journal a run left.
        RemoveFile(JournalPath(OutputPath()));
        site_.ClearRequests();
        CrawlCriteria criteria = Criteria();
        TwoAreasThreeGenres(criteria);
        RecordingHost host(DbPath());
        // At the chosen status the page file becomes a folder that holds a file, so the crawl can
        // no longer write it as a file.
        host.onStatus = [&c, &pageFile](std::size_t count) {
            if (count == c.afterStatus) {
                std::filesystem::remove(pageFile);
                std::filesystem::create_directories(pageFile + "/kept");
            }
        };
        Run(host, criteria);

        // Rows written before the failure stay whole, and nothing after the page in hand is asked
        // for: case 1 never requests /str1002/ and case 2 never requests /SA13/G002/.
        EXPECT_EQ(Csv(), ExpectedCsv(golden, c.rows));
        EXPECT_EQ(test::RequestedPaths(site_), c.paths);
        EXPECT_EQ(host.lastEnd.error.value_or(Error{}).text,
                  "作業ファイルに書き込めませんでした。\nディスクの空き容量と書き込み権限を確認してください。");
        EXPECT_EQ(host.lastEnd.error.value_or(Error{}).kind, ErrorKind::LocalFile);
        EXPECT_EQ(host.endReports, 1);
        EXPECT_FALSE(host.runningAtEnd);
        // The crawl leaves the folder and its content as they are.
        EXPECT_TRUE(std::filesystem::is_directory(pageFile + "/kept"));
    }
}

TEST_F(CrawlTest, OutcomeTakesTheWeightiestWayTheRunEnded) {
    // A fault outweighs a stop, a stop a site out of reach or refusing, those missed pages, and
    // missed pages any rows.
    const test::RefusingPort gone;
    const std::string pageFile = Folder() + "db/tmp.dat";
    auto breakPageFile = [&pageFile] {
        std::filesystem::remove(pageFile);
        std::filesystem::create_directories(pageFile + "/kept");
    };
    // Bit flags, so atFirstSearch can ask for both a stop and a break at once.
    enum Act { None = 0, Stop = 1, Break = 2 };
    struct Case {
        const char* name;
        bool siteGone;
        std::vector<std::string> refused; // paths answered 403
        std::size_t stopAtStatus;         // 0: no stop
        std::size_t breakAtStatus;        // 0: the page file stays usable
        int atFirstSearch;                // acts when the first search begins
        RunOutcome outcome;
        // The run read a page: its journal stays unless it ended normally with nothing missing.
        bool journalKept;
    } cases[] = {
        {"stop on an unreachable site", true, {}, 0, 0, Stop, RunOutcome::Stopped, false},
        {"stop after rows", false, {}, 3, 0, None, RunOutcome::Stopped, true},
        {"fault on an unreachable site", true, {}, 0, 0, Break, RunOutcome::Failed, false},
        {"fault after a stop", false, {}, 0, 0, Stop | Break, RunOutcome::Failed, false},
        {"unreachable site alone", true, {}, 0, 0, None, RunOutcome::SiteUnreachable, false},
        {"refusing site alone",
         false,
         {"/str1002/", "/SA13/G002/", "/SA13/G003/"},
         0,
         0,
         None,
         RunOutcome::SiteRefusing,
         true},
        {"missed pages alone", false, {"/str1002/"}, 0, 0, None, RunOutcome::MissedPages, true},
        {"stop with missed pages", false, {"/str1002/"}, 3, 0, None, RunOutcome::Stopped, true},
        {"fault with missed pages", false, {"/str1002/"}, 0, 3, None, RunOutcome::Failed, true},
        {"rows alone", false, {}, 0, 0, None, RunOutcome::RowsWritten, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(pageFile);
        RemoveFile(JournalPath(OutputPath()));
        test::ServeRunSite(site_);
        // Three refused paths give SiteRefusing, while a single refused page gives MissedPages.
        for (const std::string& path : c.refused) {
            site_.ServeFile(path, test::RunFixture(path), 403);
        }
        CrawlCriteria criteria = Criteria();
        TwoAreasThreeGenres(criteria);
        CrawlSettings settings = Settings();
        if (c.siteGone) {
            settings.baseUrl = gone.BaseUrl();
        }
        // The probe runs at every SearchBegun point. The bits of atFirstSearch decide what it does
        // there.
        test::FunctionProbe probe([this, &c, &breakPageFile](RunPoint point, int) {
            if (point == RunPoint::SearchBegun && (c.atFirstSearch & Stop) != 0) {
                worker_->RequestStop();
            }
            if (point == RunPoint::SearchBegun && (c.atFirstSearch & Break) != 0) {
                breakPageFile();
            }
        });
        settings.probe = &probe;
        RecordingHost host(DbPath());
        host.onStatus = [this, &c, &breakPageFile](std::size_t count) {
            if (count == c.stopAtStatus) {
                worker_->RequestStop();
            }
            if (count == c.breakAtStatus) {
                breakPageFile();
            }
        };
        Run(host, criteria, settings);

        EXPECT_EQ(host.endReports, 1);
        EXPECT_EQ(host.lastEnd.outcome, c.outcome);
        // An error is present exactly when the outcome is Failed.
        EXPECT_EQ(!host.lastEnd.error.has_value(), c.outcome != RunOutcome::Failed);
        EXPECT_EQ(FileExists(JournalPath(OutputPath())), c.journalKept);
    }
}

TEST_F(CrawlTest, RunningIsWatchedFromAnotherThread) {
    // The window's thread reads Running() and asks for the stop while the worker runs.
    CrawlCriteria criteria = Criteria();
    TwoAreasThreeGenres(criteria);
    RecordingHost host(DbPath());
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
    // The worker blocks inside its first status update until the main thread releases it. This
    // holds the run at a known point while Running() is read from the other thread.
    host.onStatus = [&](std::size_t count) {
        if (count == 1) {
            std::unique_lock lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
    };
    // The worker is built on a database made by the host and on the default settings, and it is
    // not running before Start.
    HarvestWorker worker(host, host.NewDatabase(), criteria, Settings());
    host.worker = &worker;
    EXPECT_FALSE(worker.Running());
    worker.Start();
    {
        std::unique_lock lock(mutex);
        // A watchdog only: the worker is released either way, so the test cannot hang.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return reached; }));
        EXPECT_EQ(worker.Running(), reached);
        worker.RequestStop();
        released = true;
        changed.notify_all();
    }
    // Join waits for the worker thread. After it, Running() is false, and the end report saw the
    // worker not running.
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(host.runningAtEnd);
    // The stop asked for while the worker was held gives the Stopped outcome.
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::Stopped);
}

TEST(SearchPath, PiecesJoin) {
    struct Case {
        const char* area;
        const char* genre;
        const char* keyword; // UTF-8, as typed
        const char* path;
    } cases[] = {
        {"/SA13/", "/G001/", "", "/SA13/G001/"},
        {"/SA13/", "lst/", "", "/SA13/lst/"},
        {"/SA13//", "/G001/", "", "/SA13//G001/"}, // three slashes in a row become two
        {"", "lst/", "", "lst/"},                  // an area without a path
        {"/SA13/", "lst/", "  ", "/SA13/lst/"},
        {"/SA13/", "/G001/", " 焼き 鳥 ", "/SA13/G001/fwt%e7%84%bc%e3%81%8d+%e9%b3%a5/"},
        {"/SA13/", "lst/", "a&b", "/SA13/lst/fwta%26b/"},
        // The site gets the keyword in CP932: a character it lacks goes as '?', a twin as the other.
        {"/SA13/", "lst/", " 𠮷野家\t", "/SA13/lst/fwt%3f%e9%87%8e%e5%ae%b6/"},
        {"/SA13/", "lst/", "〜", "/SA13/lst/fwt%ef%bd%9e/"},
    };
    // The keyword is trimmed, tabs included. A blank keyword adds no fwt piece, '&' is
    // percent-encoded, and an inner space becomes '+'.
    for (const Case& c : cases) {
        EXPECT_EQ(JoinSearchPath(c.area, c.genre, KeywordPiece(c.keyword)), c.path) << c.keyword;
    }
}

} // namespace
} // namespace zbg
