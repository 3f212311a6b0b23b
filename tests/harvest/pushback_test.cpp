// A site that pushes back: retries after its waits, missed pages instead of hollow rows, the run
// ended when pages keep failing, and resumes that fetch what was missed and put it in its place.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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
using test::ReadFile;
using test::RecordingHost;
using test::Reply;
using test::TokyoSubAreasWithoutDuplicates;
using test::TwoAreasThreeGenres;

// The shop ID (first value) of every data row of a CSV file.
std::vector<std::string> ShopIds(const std::string& csv) {
    // Splits the file on CRLF and skips element 0, the header row; empty elements, such as the one
    // after the final CRLF, add no ID.
    std::vector<std::string> lines;
    SplitText(csv, "\r\n", lines);
    std::vector<std::string> ids;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty()) {
            // Takes the first field as the text between its opening quote and the next quote. For
            // "1001","x" the second quote is at 5, so substr(1, 4) gives 1001.
            ids.push_back(lines[i].substr(1, lines[i].find('"', 1) - 1));
        }
    }
    return ids;
}

// A result page listing these shop pieces, as many hits as entries.
std::string ResultPageBody(const std::vector<std::string>& pieces) {
    // The hit count is the number of pieces, duplicates included. Each piece becomes a link to
    // /piece/ that also serves as the shop's name and intro.
    std::string body = "<html><body>\n<span class=\"fcLRed\">検索結果 " + std::to_string(pieces.size()) + "件</span>\n";
    for (const std::string& piece : pieces) {
        body += "<h3 class=\"shopDetailStoreName\">\n<a href=\"/" + piece + "/\" onclick=\"clickLog(this,'list')\">" +
                piece + "</a></h3>\n<p class=\"shopDetailIntro\">" + piece + "</p>\n";
    }
    return body + "</body></html>\n";
}

// The body is always the same short page, so a test tells these replies apart only by status and
// headers.
Reply StatusReply(int status, test::HeaderList headers = {}) {
    Reply reply;
    reply.status = status;
    reply.body = "<html>busy</html>";
    reply.headers = std::move(headers);
    return reply;
}

class PushbackTest : public test::CrawlTest {
protected:
    // The journal's path follows from the output path, so every helper below works on the files of
    // the fixture's one output.
    std::string Journal() const { return JournalPath(OutputPath()); }

    // Clears every trace of the previous run: output, journal, merge temp file, stored rows,
    // recorded requests and waited seconds. The cases in the loops below share one fixture and
    // depend on starting from nothing.
    void Fresh() {
        RemoveFile(OutputPath());
        RemoveFile(Journal());
        RemoveFile(MergeTempPath(OutputPath()));
        RawExec("DELETE FROM T00_DATA");
        site_.ClearRequests();
        clock_.Reset();
    }

    std::optional<ResumeState> Load() const {
        std::optional<ResumeState> state = test::LoadedJournal(OutputPath());
        // EXPECT rather than ASSERT lets the caller go on; callers that need the state check it
        // again or return early on nullopt.
        EXPECT_TRUE(state.has_value());
        return state;
    }

    // The journaled run goes on with these settings (the test's own when none are given).
    RunEnd Resume(const std::optional<CrawlSettings>& given = std::nullopt) {
        std::optional<ResumeState> state = Load();
        if (!state) {
            return {};
        }
        // The criteria are copied out before the state is moved into Run, so the criteria argument
        // never reads a moved-from state, whatever order the arguments are evaluated in.
        const CrawlCriteria criteria = state->criteria;
        RecordingHost host(DbPath());
        Run(host, criteria, given.value_or(Settings()), std::move(state));
        // Each run must report its end exactly once; lastEnd would otherwise be ambiguous.
        EXPECT_EQ(host.endReports, 1);
        return host.lastEnd;
    }

    RunEnd RunFresh(const CrawlCriteria& criteria, const std::optional<CrawlSettings>& given = std::nullopt) {
        // The run starts on empty files and table, so the outcome and the CSV reflect this run
        // alone.
        Fresh();
        RecordingHost host(DbPath());
        Run(host, criteria, given.value_or(Settings()));
        EXPECT_EQ(host.endReports, 1);
        return host.lastEnd;
    }

    // The run site as it is, also where a blocked one answered for a path without a page.
    void Heal() {
        // Serving the run site again replaces the 403 handlers that BlockAfter installed. The
        // page-less search gets its 404 back as well.
        test::ServeRunSite(site_);
        site_.ServeBody("/SA27/G001/RC0101/", "", 404);
    }

    // Every path of the run site answers 403 once the site has answered that many requests.
    void BlockAfter(std::size_t requests) {
        // One counter, shared by every path's handler and guarded by the mutex, so the block
        // counts requests across the whole site and not per path.
        auto served = std::make_shared<std::pair<std::mutex, std::size_t>>();
        std::vector<std::pair<std::string, Reply>> pages;
        // Every reply is built up front, so a handler only chooses between its own page and a 403.
        for (const auto& [path, fixture] : test::RunRoutes()) {
            pages.emplace_back(path, test::FixtureReply(site_, fixture));
        }
        // The search without a page of its own.
        pages.emplace_back("/SA27/G001/RC0101/", StatusReply(404));
        for (const auto& [path, page] : pages) {
            site_.Handle(path, [served, page, requests](const test::RecordedRequest&) {
                std::lock_guard lock(served->first);
                // Pre-increment counts this request too. With requests 2, the first two requests
                // anywhere get their pages and the third gets a 403; with 0, every request is
                // refused.
                return ++served->second > requests ? StatusReply(403) : page;
            });
        }
    }

    // Whether the fetcher hands the answer's Retry-After on; without it the waits follow the steps.
    bool FetcherReadsRetryAfter() {
        // The probe answers 503 with Retry-After 7. Only a fetcher that passes the header on
        // returns "7" in retryAfter.
        site_.Serve("/probe/", StatusReply(503, {{"Retry-After", "7"}}));
        PageFetcher fetcher;
        const FetchResult result = fetcher.Fetch(site_.Url("/probe/"), Folder() + "probe.dat");
        // The probe's download file and its recorded request are removed, so they don't show up in
        // the counts of the test that follows.
        RemoveFile(Folder() + "probe.dat");
        site_.ClearRequests();
        return result.retryAfter == "7";
    }
};

std::size_t RequestsAt(const test::TestSite& site, const std::string& path) {
    std::size_t count = 0;
    for (const std::string& requested : test::RequestedPaths(site)) {
        // Only exact path matches count, so /str1002/ is not counted under /str10/.
        count += requested == path ? 1 : 0;
    }
    return count;
}

TEST_F(PushbackTest, RetryAfterSetsTheWait) {
    if (!FetcherReadsRetryAfter()) {
        // Without the header, every case below would wait by the fixed steps, and the expected
        // seconds would not hold.
        GTEST_SKIP() << "the page fetcher does not hand Retry-After on yet";
    }
    struct Case {
        const char* name;
        test::HeaderList headers;
        std::size_t requests;
        // waited is the fake clock's total. requests is how often /str1007/ was asked for: 2 means
        // one 429 and then the page.
        int waited;
        bool missed;
    } cases[] = {
        {"seconds", {{"Retry-After", "3"}}, 2, 3, false},
        {"an HTTP date, against the answer's Date",
         {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Retry-After", "Sun, 06 Nov 1994 08:49:44 GMT"}},
         2,
         7,
         false},
        {"0 is a second at least", {{"Retry-After", "0"}}, 2, 1, false},
        {"malformed: the steps", {{"Retry-After", "soon"}}, 2, 10, false},
        {"300 s is waited", {{"Retry-After", "300"}}, 2, 300, false},
        {"over 300 s: missed at once", {{"Retry-After", "301"}}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first answer for /str1007/ is a 429 with the case's headers, and the next is the
        // real page.
        test::ServeRunSite(site_);
        test::ServeInTurn(site_, "/str1007/",
                          {StatusReply(429, c.headers), test::FixtureReply(site_, "run/str1007.html")});
        CrawlCriteria criteria = Criteria();
        criteria.checkedAreas = {Area(12, "東京都")};
        criteria.allGenres = true;
        const RunEnd end = RunFresh(criteria);

        EXPECT_EQ(RequestsAt(site_, "/str1007/"), c.requests);
        // The date case waits 08:49:44 minus 08:49:37, which is 7 s, measured against the answer's
        // Date. A wait of 0 becomes 1 s, and "soon" falls back to the steps, which give 10 s here.
        EXPECT_EQ(clock_.SecondsWaited(), c.waited);
        EXPECT_EQ(end.outcome, c.missed ? RunOutcome::MissedPages : RunOutcome::RowsWritten);
        const std::vector<std::string> rows =
            c.missed ? std::vector<std::string>{"1001"} : std::vector<std::string>{"1001", "1007"};
        EXPECT_EQ(ShopIds(Csv()), rows);
    }
}

TEST_F(PushbackTest, StopDuringAWaitEndsItWithinTheSecond) {
    // /str1002/ is busy for ever, so the run sits in its first wait when the stop comes.
    site_.Serve("/str1002/", StatusReply(503));
    // Cancel comes in the third second of the first wait.
    clock_.OnSecond([this](int second) {
        if (second == 3) {
            // The hook runs on each fake second; the stop comes while the third second is being
            // waited.
            worker_->RequestStop();
        }
    });
    CrawlCriteria criteria = Criteria();
    TwoAreasThreeGenres(criteria);
    const RunEnd end = RunFresh(criteria);
    // The hook is removed so that the resume below is not stopped as well.
    clock_.OnSecond(nullptr);

    EXPECT_EQ(end.outcome, RunOutcome::Stopped);
    EXPECT_EQ(clock_.SecondsWaited(), 3);
    // One request: the stop ends the wait before any retry. The three requests are the result
    // page, /str1001/ and /str1002/.
    EXPECT_EQ(RequestsAt(site_, "/str1002/"), 1u);
    EXPECT_EQ(test::RequestedPaths(site_).size(), 3u);
    EXPECT_EQ(ShopIds(Csv()), std::vector<std::string>{"1001"});
    // A stopped page is not a missed one: the resume reads it where the run stopped.
    const std::optional<ResumeState> state = Load();
    ASSERT_TRUE(state.has_value());
    // An empty missed list means the resume starts where the run stopped, without a recovery pass.
    EXPECT_TRUE(state->missed.empty());

    test::ServeRunSite(site_);
    EXPECT_EQ(Resume().outcome, RunOutcome::RowsWritten);
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
}

TEST_F(PushbackTest, ThreeMissedPagesInARowEndTheRun) {
    // One search of all genres in Tokyo, its result page made for each case; the shop pages are
    // those of the run site.
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> refused; // answered 403 for ever
        std::vector<std::string> failing; // answered 503 for ever
        RunOutcome outcome;
        std::vector<std::string> rows;      // shop IDs in the file
        // The result page /SA13/lst/ is not part of this list; it is erased from the recorded
        // requests first.
        std::vector<std::string> requested; // shop pages asked for, in order
        // The number of missed pages in RunEnd. Skipped duplicates and pages that were read do not
        // add to it.
        int missed;
    } cases[] = {
        {"three in a row",
         {"str1001", "str1002", "str1003", "str1004", "str1005"},
         {"/str1002/", "/str1003/", "/str1004/"},
         {},
         RunOutcome::SiteRefusing,
         {"1001"},
         {"/str1001/", "/str1002/", "/str1003/", "/str1004/"},
         3},
        {"two, a page read, two",
         {"str1001", "str1002", "str1003", "str1004", "str1005", "str1006"},
         {"/str1002/", "/str1003/", "/str1005/", "/str1006/"},
         {},
         RunOutcome::MissedPages,
         {"1001", "1004"},
         {"/str1001/", "/str1002/", "/str1003/", "/str1004/", "/str1005/", "/str1006/"},
         4},
        {"a page that does not exist is read",
         {"str1002", "str1003", "str9999", "str1004", "str1005"},
         {"/str1002/", "/str1003/", "/str1004/", "/str1005/"},
         {},
         RunOutcome::MissedPages,
         {"9999"},
         {"/str1002/", "/str1003/", "/str9999/", "/str1004/", "/str1005/"},
         4},
        {"a duplicate between misses changes nothing",
         {"str1002", "str1003", "str1002", "str1004", "str1005"},
         {"/str1002/", "/str1003/", "/str1004/"},
         {},
         RunOutcome::SiteRefusing,
         {},
         {"/str1002/", "/str1003/", "/str1004/"},
         3},
        {"all the tries of one page are one miss",
         {"str1002", "str1003", "str1001", "str1004"},
         {"/str1003/"},
         {"/str1002/"},
         RunOutcome::MissedPages,
         {"1001", "1004"},
         {"/str1002/", "/str1002/", "/str1002/", "/str1002/", "/str1003/", "/str1001/", "/str1004/"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServeRunSite(site_);
        // Each case replaces the Tokyo result page, so the shop pages it lists and their order
        // come from entries.
        site_.ServeBody("/SA13/lst/", ResultPageBody(c.entries));
        for (const std::string& path : c.refused) {
            site_.Serve(path, StatusReply(403));
        }
        for (const std::string& path : c.failing) {
            site_.Serve(path, StatusReply(503));
        }
        CrawlCriteria criteria = Criteria();
        criteria.checkedAreas = {Area(12, "東京都")};
        criteria.allGenres = true;
        // With duplicates skipped, a repeated entry is left out without a request. That is why the
        // fourth case asks for /str1002/ once and the three misses stay consecutive.
        criteria.skipDuplicates = true;
        const RunEnd end = RunFresh(criteria);

        EXPECT_EQ(end.outcome, c.outcome);
        EXPECT_EQ(end.missedPages, c.missed);
        EXPECT_EQ(ShopIds(Csv()), c.rows);
        std::vector<std::string> requested = test::RequestedPaths(site_);
        // Drops the first recorded request, the result page, so only shop pages are compared.
        requested.erase(requested.begin());
        EXPECT_EQ(requested, c.requested);
        // Whole rows only, and the journal to fetch the rest later.
        EXPECT_EQ(Csv().substr(Csv().size() - 2), "\r\n");
        EXPECT_TRUE(FileExists(Journal()));
    }
}

TEST_F(PushbackTest, TheBreakerCountsAcrossSearchesAndResultPages) {
    // Row 2 of the first search, then the result pages of the second and third searches.
    for (const std::string path : {"/str1002/", "/SA13/G002/", "/SA13/G003/"}) {
        site_.Serve(path, StatusReply(403));
    }
    CrawlCriteria criteria = Criteria();
    TwoAreasThreeGenres(criteria);
    const RunEnd end = RunFresh(criteria);

    EXPECT_EQ(end.outcome, RunOutcome::SiteRefusing);
    EXPECT_EQ(end.missedPages, 3);
    // The run ends right after the third miss: no Osaka search is asked for.
    EXPECT_EQ(test::RequestedPaths(site_),
              (std::vector<std::string>{"/SA13/G001/RC0101/", "/str1001/", "/str1002/", "/SA13/G002/", "/SA13/G003/"}));
    EXPECT_EQ(ShopIds(Csv()), std::vector<std::string>{"1001"});

    // On the healthy site a resume fetches the three pages, then the searches the run never began.
    test::ServeRunSite(site_);
    site_.ClearRequests();
    const RunEnd resumed = Resume();
    EXPECT_EQ(resumed.outcome, RunOutcome::RowsWritten);
    EXPECT_EQ(resumed.missedPages, 0);
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
    EXPECT_FALSE(FileExists(Journal()));
    // The resume takes the missed pages in order: /str1002/, then /SA13/G002/ followed by its
    // shops, then /SA13/G003/ and its shops. After that come the Osaka searches that never began.
    EXPECT_EQ(
        test::RequestedPaths(site_),
        (std::vector<std::string>{"/str1002/", "/SA13/G002/", "/str1003/", "/str1001/", "/SA13/G003/", "/str1004/",
                                  "/str1005/", "/SA27/G001/RC0101/", "/SA27/G002/", "/str1006/", "/SA27/G003/"}));
}

struct RunCase {
    const char* name;
    // Fills the criteria for one healthy run, whose full output is the golden file named next to
    // it.
    void (*criteria)(CrawlCriteria&);
    const char* golden;
};

const RunCase kRuns[] = {
    {"duplicates kept", TwoAreasThreeGenres, "two_areas_three_genres.csv"},
    {"duplicates left out", TokyoSubAreasWithoutDuplicates, "subareas_no_duplicates.csv"},
};

TEST_F(PushbackTest, BusyAnswersOnAShareOfThePagesLeaveTheBytesOfAHealthySite) {
    for (const RunCase& run : kRuns) {
        SCOPED_TRACE(run.name);
        // Every other page answers 503 first, every third 429 (twice), each with a Retry-After.
        int index = 0;
        for (const auto& [path, fixture] : test::RunRoutes()) {
            std::vector<Reply> replies;
            if (index % 2 == 0) {
                replies.push_back(StatusReply(503, {{"Retry-After", "1"}}));
            }
            if (index % 3 == 0) {
                replies.push_back(StatusReply(429, {{"Retry-After", "2"}}));
                replies.push_back(StatusReply(429, {{"Retry-After", "2"}}));
            }
            replies.push_back(test::FixtureReply(site_, fixture));
            test::ServeInTurn(site_, path, replies);
            ++index;
        }
        CrawlCriteria criteria = Criteria();
        run.criteria(criteria);
        const RunEnd end = RunFresh(criteria);

        // Up to three busy answers before a page still leave it read, so no page is missed and the
        // bytes match the healthy run.
        EXPECT_EQ(end.outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(end.missedPages, 0);
        EXPECT_EQ(Csv(), Golden(run.golden));
        EXPECT_FALSE(FileExists(Journal()));
        // Shows that the Retry-After waits were actually taken.
        EXPECT_GT(clock_.SecondsWaited(), 0);
    }
}

TEST_F(PushbackTest, ABlockedSiteEndsWithoutAHollowRowAndAResumeFinishesTheFile) {
    // two_areas_three_genres asks for 13 pages, subareas_no_duplicates for 5.
    struct Case {
        const RunCase& run;
        // The block counts all requests, result pages included, so the same number cuts the two
        // runs at different points.
        std::size_t allowed; // requests answered before the block
        RunOutcome outcome;
        int missed;
    } cases[] = {
        {kRuns[0], 1, RunOutcome::SiteRefusing, 3}, {kRuns[0], 2, RunOutcome::SiteRefusing, 3},
        {kRuns[0], 4, RunOutcome::SiteRefusing, 3}, {kRuns[0], 6, RunOutcome::SiteRefusing, 3},
        {kRuns[0], 11, RunOutcome::MissedPages, 2}, {kRuns[1], 1, RunOutcome::SiteRefusing, 3},
        {kRuns[1], 2, RunOutcome::MissedPages, 2},  {kRuns[1], 0, RunOutcome::MissedPages, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.run.name) + ", blocked after " + std::to_string(c.allowed));
        BlockAfter(c.allowed);
        CrawlCriteria criteria = Criteria();
        c.run.criteria(criteria);
        const RunEnd end = RunFresh(criteria);
        const std::string golden = Golden(c.run.golden);

        EXPECT_EQ(end.outcome, c.outcome);
        EXPECT_EQ(end.missedPages, c.missed);
        // A 403 is not retried, so each missed page costs exactly one request. For example, 1
        // answered plus 3 refused gives 4 requests.
        EXPECT_EQ(site_.RequestCount(), c.allowed + static_cast<std::size_t>(c.missed));
        // Nothing but whole rows of the healthy run, in their order; before any page was read the
        // output was never touched.
        EXPECT_EQ(end.outputWritten, c.allowed > 0);
        if (c.allowed > 0) {
            const std::string csv = Csv();
            // The partial file must be a prefix of the golden bytes, so rows come in the healthy
            // order with none left out in between.
            EXPECT_EQ(golden.substr(0, csv.size()), csv);
            EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
        } else {
            // Its pages all missed, the run kept its journal; the resume writes the file anew.
            EXPECT_FALSE(FileExists(OutputPath()));
            EXPECT_TRUE(FileExists(Journal()));
        }

        Heal();
        // The resume must take the refused pages and the searches after the block, and reach the
        // golden bytes exactly.
        const RunEnd resumed = Resume();
        EXPECT_EQ(resumed.outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(Csv(), golden);
        EXPECT_FALSE(FileExists(Journal()));
    }
}

TEST_F(PushbackTest, AResumeWhoseFirstPageReadHasNoHitsWritesTheHeader) {
    // One search without hits; its result page refused, nothing was ever written.
    CrawlCriteria criteria = Criteria();
    criteria.checkedAreas = {Area(26, "大阪府")};
    // Osaka with genre 5 is one search, /SA27/G003/. Refusing it means no page is read, so the
    // output file is never created.
    criteria.genreSelection = {5};
    site_.Serve("/SA27/G003/", StatusReply(403));
    const RunEnd end = RunFresh(criteria);
    EXPECT_EQ(end.outcome, RunOutcome::MissedPages);
    EXPECT_FALSE(end.outputWritten);
    EXPECT_FALSE(FileExists(OutputPath()));

    test::ServeRunSite(site_);
    const RunEnd resumed = Resume();
    // The recovered page has no hits. The resume still creates the file, with the header alone.
    EXPECT_EQ(resumed.outcome, RunOutcome::NothingFound);
    EXPECT_TRUE(resumed.outputWritten);
    // The message after << is only built when the expectation fails, that is when error holds a
    // value, so the -> never reads an empty optional.
    EXPECT_FALSE(resumed.error.has_value()) << resumed.error->text;
    EXPECT_EQ(Csv(), HeaderOnly());
    EXPECT_FALSE(FileExists(Journal()));
}

TEST_F(PushbackTest, APageThatAlwaysFailsIsMissedAndAResumePutsItsRowInPlace) {
    struct Case {
        const char* name;
        void (*criteria)(CrawlCriteria&);
        const char* golden;
        const char* failing;
        // The healthy run's shop IDs with the failing page's rows taken out. A failing result page
        // takes out all of its shops, here 1004 and 1005.
        std::vector<std::string> rows; // shop IDs without the page
    } cases[] = {
        {"a shop",
         TwoAreasThreeGenres,
         "two_areas_three_genres.csv",
         "/str1003/",
         {"1001", "1002", "1001", "1004", "1005", "1006"}},
        {"a result page",
         TwoAreasThreeGenres,
         "two_areas_three_genres.csv",
         "/SA13/G003/",
         {"1001", "1002", "1003", "1001", "1006"}},
        {"a shop, duplicates left out",
         TokyoSubAreasWithoutDuplicates,
         "subareas_no_duplicates.csv",
         "/str1002/",
         {"1001", "1007"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServeRunSite(site_);
        // A 500 every time: after its retries the page becomes the one miss.
        site_.Serve(c.failing, StatusReply(500));
        CrawlCriteria criteria = Criteria();
        c.criteria(criteria);
        const RunEnd end = RunFresh(criteria);
        EXPECT_EQ(end.outcome, RunOutcome::MissedPages);
        EXPECT_EQ(end.missedPages, 1);
        EXPECT_EQ(ShopIds(Csv()), c.rows);

        // Still failing: it stays missed, nothing else changes.
        const std::string before = Csv();
        const std::string journal = ReadFile(Journal());
        site_.ClearRequests();
        // Resuming while the page still fails leaves the file and the journal byte for byte as
        // they were.
        const RunEnd again = Resume();
        EXPECT_EQ(again.outcome, RunOutcome::MissedPages);
        EXPECT_EQ(again.missedPages, 1);
        EXPECT_EQ(Csv(), before);
        // Its record stands as it was: the miss is counted, not journaled again.
        EXPECT_EQ(ReadFile(Journal()), journal);
        // The resume asks for nothing but the missed page, four times: one try and its retries.
        EXPECT_EQ(test::RequestedPaths(site_), std::vector<std::string>(4, c.failing));

        test::ServeRunSite(site_);
        const RunEnd resumed = Resume();
        EXPECT_EQ(resumed.outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(resumed.missedPages, 0);
        // The recovered rows are merged into their place, so the file equals the healthy run's
        // bytes.
        EXPECT_EQ(Csv(), Golden(c.golden));
        EXPECT_FALSE(FileExists(Journal()));
        // The merge leaves no temp file behind.
        EXPECT_FALSE(FileExists(MergeTempPath(OutputPath())));
        if (criteria.skipDuplicates) {
            // The table, read in ID order, must list 1001, 1002 and 1007, with the recovered shop
            // between the two written before it.
            EXPECT_EQ(RawText("SELECT group_concat(ShopID, ',') FROM (SELECT ShopID FROM T00_DATA ORDER BY ID)"),
                      "1001,1002,1007");
        }
    }
}

TEST_F(PushbackTest, AShopOfARecoveredResultPageThatALaterSearchWroteStaysInItsLaterPlace) {
    // subareas_no_duplicates: search 0 lists 1001 and 1002, search 1 lists 1007 and 1001. Without
    // the first result page, search 1 writes 1001; the resume leaves it out of search 0.
    site_.Serve("/SA13/A1301/G001/", StatusReply(403));
    CrawlCriteria criteria = Criteria();
    TokyoSubAreasWithoutDuplicates(criteria);
    EXPECT_EQ(RunFresh(criteria).outcome, RunOutcome::MissedPages);
    EXPECT_EQ(ShopIds(Csv()), (std::vector<std::string>{"1007", "1001"}));

    test::ServeRunSite(site_);
    site_.ClearRequests();
    EXPECT_EQ(Resume().outcome, RunOutcome::RowsWritten);
    EXPECT_EQ(ShopIds(Csv()), (std::vector<std::string>{"1002", "1007", "1001"}));
    // Only the missed result page and 1002 are fetched. 1001 is already in the file from search 1,
    // so it is neither fetched nor written again.
    EXPECT_EQ(test::RequestedPaths(site_), (std::vector<std::string>{"/SA13/A1301/G001/", "/str1002/"}));
}

TEST_F(PushbackTest, AResultPageThatFailsMidRunIsMissedNeverDone) {
    Reply drop;
    drop.fault = test::Fault::Drop;
    Reply cut;
    cut.fault = test::Fault::CutShort;
    // A result page that states two hits but ends before any shop entry.
    cut.body = "<html><span class=\"fcLRed\">検索結果 2件</span>";
    // The claimed length is far over the body's, so the transfer ends short of what it announced.
    cut.claimedLength = 4000;
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {{"500", StatusReply(500)}, {"closed", drop}, {"cut short", cut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServeRunSite(site_);
        site_.Serve("/SA13/G003/", c.reply);
        CrawlCriteria criteria = Criteria();
        TwoAreasThreeGenres(criteria);
        const RunEnd end = RunFresh(criteria);

        EXPECT_EQ(end.outcome, RunOutcome::MissedPages);
        const std::optional<ResumeState> state = Load();
        ASSERT_TRUE(state.has_value());
        ASSERT_EQ(state->missed.size(), 1u);
        // Search 2 is the third search, /SA13/G003/. entry -1 is what the journal records when the
        // result page itself was missed rather than one of its shops.
        EXPECT_EQ(state->missed[0].search, 2);
        EXPECT_EQ(state->missed[0].entry, -1);
        // None of that page's shops is asked for, so a broken page yields no rows of its own.
        EXPECT_EQ(RequestsAt(site_, "/str1004/"), 0u);

        test::ServeRunSite(site_);
        EXPECT_EQ(Resume().outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
        EXPECT_FALSE(FileExists(Journal()));
    }
}

TEST_F(PushbackTest, AResumeAgainstADeadSiteChangesNothing) {
    // The base URL of a port that refuses connections, so every request fails to connect.
    const test::RefusingPort gone;
    struct Case {
        const char* name;
        std::vector<std::string> refused; // in the first run
        std::size_t stopAtStatus;
    } cases[] = {
        {"stopped run", {}, 3},
        {"run with a missed page", {"/str1003/"}, 0},
        {"run with a missed result page, stopped", {"/SA13/G003/"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServeRunSite(site_);
        for (const std::string& path : c.refused) {
            site_.Serve(path, StatusReply(403));
        }
        CrawlCriteria criteria = Criteria();
        TwoAreasThreeGenres(criteria);
        Fresh();
        {
            RecordingHost host(DbPath());
            // The host counts its status reports and asks the worker to stop at the case's count.
            // This gives a journal that has stopped and missed parts, or only missed ones.
            host.onStatus = [this, &c](std::size_t count) {
                if (count == c.stopAtStatus) {
                    worker_->RequestStop();
                }
            };
            Run(host, criteria);
        }
        const std::string csv = Csv();
        const std::string journal = ReadFile(Journal());

        CrawlSettings dead = Settings();
        dead.baseUrl = gone.BaseUrl();
        // Two tries in a row show that a failed resume leaves the journal fit to be tried again:
        // the outcome, CSV and journal all stay the same.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const RunEnd end = Resume(dead);
            EXPECT_EQ(end.outcome, RunOutcome::SiteUnreachable);
            EXPECT_EQ(Csv(), csv);
            EXPECT_EQ(ReadFile(Journal()), journal);
        }

        test::ServeRunSite(site_);
        // Run against the live site, the same journal still resumes to the golden bytes.
        EXPECT_EQ(Resume().outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
        EXPECT_FALSE(FileExists(Journal()));
    }
}

TEST_F(PushbackTest, AStopWhileAMissedResultPageIsAskedForAgainEndsBeforeItsPause) {
    test::ServeRunSite(site_);
    site_.Serve("/SA13/G003/", StatusReply(403));
    CrawlCriteria criteria = Criteria();
    TwoAreasThreeGenres(criteria);
    ASSERT_EQ(RunFresh(criteria).outcome, RunOutcome::MissedPages);
    const std::string csv = Csv();
    const std::string journal = ReadFile(Journal());

    // The page is busy again; the stop comes in the wait before its second try.
    site_.Serve("/SA13/G003/", StatusReply(503));
    // Every second of a wait asks for a stop, so the first wait after the first 503 ends the
    // resume.
    clock_.OnSecond([this](int) { worker_->RequestStop(); });
    std::vector<RunPoint> moments;
    // Records each run point the worker reports. The result page must never reach its pause.
    test::FunctionProbe probe([&moments](RunPoint point, int) { moments.push_back(point); });
    CrawlSettings settings = Settings();
    settings.probe = &probe;
    site_.ClearRequests();
    const RunEnd end = Resume(settings);
    clock_.OnSecond(nullptr);

    EXPECT_EQ(end.outcome, RunOutcome::Stopped);
    // Only one request: the second try was never made.
    EXPECT_EQ(test::RequestedPaths(site_), (std::vector<std::string>{"/SA13/G003/"}));
    EXPECT_EQ(std::count(moments.begin(), moments.end(), RunPoint::ResultPause), 0);
    EXPECT_EQ(Csv(), csv);
    // A resume stopped before it got anything leaves the journal unchanged, so the next resume
    // starts from the same record.
    EXPECT_EQ(ReadFile(Journal()), journal);

    test::ServeRunSite(site_);
    EXPECT_EQ(Resume().outcome, RunOutcome::RowsWritten);
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
}

TEST_F(PushbackTest, AStopOrABreakDuringTheRecoveryMergesWhatItGot) {
    // The first run misses four shop pages; the resume gets the first one again and is cut after it.
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "three misses in a row" : "stop");
        test::ServeRunSite(site_);
        // 1004 is read between the second and third misses, so the first run ends with four misses
        // and never three in a row.
        for (const std::string path : {"/str1002/", "/str1003/", "/str1005/", "/str1006/"}) {
            site_.Serve(path, StatusReply(403));
        }
        CrawlCriteria criteria = Criteria();
        TwoAreasThreeGenres(criteria);
        const RunEnd first = RunFresh(criteria);
        EXPECT_EQ(first.outcome, RunOutcome::MissedPages);
        EXPECT_EQ(first.missedPages, 4);

        test::ServeRunSite(site_);
        CrawlSettings settings = Settings();
        test::FunctionProbe stopping([this](RunPoint point, int search) {
            // Stops at the first shop pause of search 0, after the recovery has fetched /str1002/
            // and before it moves on.
            if (point == RunPoint::ShopPause && search == 0) {
                worker_->RequestStop();
            }
        });
        if (refusing) {
            // The other three missed pages stay busy for ever. Each becomes one miss after its
            // retries, and three in a row end the resume as refusing.
            for (const std::string path : {"/str1003/", "/str1005/", "/str1006/"}) {
                site_.Serve(path, StatusReply(503));
            }
        } else {
            settings.probe = &stopping;
        }
        const RunEnd end = Resume(settings);
        EXPECT_EQ(end.outcome, refusing ? RunOutcome::SiteRefusing : RunOutcome::Stopped);
        // Three missed pages remain in both cases; only /str1002/ was recovered.
        EXPECT_EQ(end.missedPages, 3);
        // The row got is in its place already.
        EXPECT_EQ(ShopIds(Csv()), (std::vector<std::string>{"1001", "1002", "1001", "1004"}));
        EXPECT_FALSE(FileExists(MergeTempPath(OutputPath())));

        test::ServeRunSite(site_);
        EXPECT_EQ(Resume().outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
    }
}

TEST_F(PushbackTest, AKillAtAnyMomentOfTheMergeResumesToTheSameBytes) {
    // Kill points through the merge: temp file written, temp synced, journal updated, file
    // renamed.
    const RunPoint points[] = {RunPoint::MergeTempWritten, RunPoint::MergeTempSynced, RunPoint::MergeJournaled,
                               RunPoint::MergeRenamed};
    for (const RunCase& run : kRuns) {
        for (const RunPoint point : points) {
            // The run point is cast to its number only to label the trace.
            SCOPED_TRACE(std::string(run.name) + ", merge point " + std::to_string(static_cast<int>(point)));
            // A run that misses a page and is stopped early, so the resume also goes on after the merge.
            test::ServeRunSite(site_);
            site_.Serve("/str1002/", StatusReply(403));
            CrawlCriteria criteria = Criteria();
            run.criteria(criteria);
            Fresh();
            {
                RecordingHost host(DbPath());
                // Stops after the third status report, so the run has a missed page and searches
                // still to do.
                host.onStatus = [this](std::size_t count) {
                    if (count == 3) {
                        worker_->RequestStop();
                    }
                };
                Run(host, criteria);
                ASSERT_EQ(host.lastEnd.outcome, RunOutcome::Stopped);
            }
            // The resume gets the page and dies before its merge, the rows kept aside in the journal.
            // Child processes run the resumes and are killed at the point, leaving their files as a
            // real kill does.
            test::ServeRunSite(site_);
            {
                std::optional<ResumeState> state = Load();
                ASSERT_TRUE(state.has_value());
                const CrawlCriteria resumed = state->criteria;
                // The child is killed once the missed page has been got, before it is merged, so
                // the rows exist only in the journal.
                const ChildRun killed = RunInChild(resumed, Settings(), std::move(state),
                                                   [](RunPoint at, int) { return at == RunPoint::Recovered; });
                ASSERT_TRUE(killed.killed);
                // A killed child never reports an end.
                ASSERT_EQ(killed.endReports, 0);
            }
            // The next one merges first.
            {
                std::optional<ResumeState> state = Load();
                ASSERT_TRUE(state.has_value());
                const CrawlCriteria resumed = state->criteria;
                const ChildRun killed = RunInChild(resumed, Settings(), std::move(state),
                                                   [point](RunPoint at, int) { return at == point; });
                ASSERT_TRUE(killed.killed);
            }

            // Requests are cleared so that only the final resume's requests are counted.
            site_.ClearRequests();
            const RunEnd end = Resume();
            EXPECT_EQ(end.outcome, RunOutcome::RowsWritten);
            EXPECT_EQ(Csv(), Golden(run.golden));
            // Whatever point the merge died at, the final resume finishes it without a duplicate
            // or lost row and removes both the journal and the temp file.
            EXPECT_FALSE(FileExists(Journal()));
            EXPECT_FALSE(FileExists(MergeTempPath(OutputPath())));
            // The missed page was fetched once, before the kills; nothing of it is asked for again.
            EXPECT_EQ(RequestsAt(site_, "/str1002/"), 0u);
        }
    }
}

TEST_F(PushbackTest, AJournalThatPointsBeyondItsListsOrItsSiteIsRefusedAsDamaged) {
    struct Case {
        const char* name;
        std::function<void(CrawlCriteria&)> criteria;
        std::function<void(JournalWriter&)> records;
        const char* sql; // run on the database first
        // The journal's reader refuses these numbers itself; the worker is handed a state with
        // them, as if it had not.
        bool readerRefuses;
    } cases[] = {
        {"an area index at the top of int", [](CrawlCriteria& c) { c.checkedAreas = {Area(2147483647, "x")}; }, nullptr,
         nullptr, true},
        {"a negative area", [](CrawlCriteria& c) { c.checkedAreas = {Area(-1, "x")}; }, nullptr, nullptr, true},
        {"an area beyond the list", [](CrawlCriteria& c) { c.checkedAreas = {Area(47, "x")}; }, nullptr, nullptr,
         false},
        {"a sub-area beyond its list",
         [](CrawlCriteria& c) {
             c.areaBoxIndex = 13;
             c.checkedAreas = {Area(3, "x")};
         },
         nullptr, nullptr, false},
        {"a prefecture that is none",
         [](CrawlCriteria& c) {
             c.areaBoxIndex = 48;
             c.checkedAreas = {Area(0, "x")};
         },
         nullptr, nullptr, false},
        {"a genre node that is none", [](CrawlCriteria& c) { c.genreSelection = {6}; }, nullptr, nullptr, true},
        // (An area without any path is not searched at all: its pieces lead nowhere.)
        {"an area piece that leads to another host", [](CrawlCriteria& c) { c.nodes[1].dishId = "/latest/meta-data/"; },
         nullptr, "UPDATE T01_AREA SET AreaID = '@169.254.169.254' WHERE AreaNum = 13", false},
        {"an area piece that leads to another port", nullptr, nullptr,
         "UPDATE T01_AREA SET AreaID = ':1' WHERE AreaNum = 13", false},
        {"a search path with a space", nullptr, nullptr, "UPDATE T01_AREA SET AreaID = '/SA 13/' WHERE AreaNum = 13",
         false},
        {"a search path that is not the search's", nullptr,
         [](JournalWriter& w) { EXPECT_TRUE(w.SearchBegun(0, "@169.254.169.254/latest/meta-data/")); }, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloads the master tables so that an UPDATE from an earlier case does not carry into
        // this one.
        test::LoadRunMasters(DbPath());
        if (c.sql != nullptr) {
            RawExec(c.sql);
        }
        Fresh();
        CrawlCriteria criteria = Criteria();
        criteria.checkedAreas = {Area(12, "東京都")};
        criteria.genreSelection = {1};
        // Cases the reader refuses are not written into the journal that is kept; they are applied
        // to the loaded state further on.
        if (c.criteria && !c.readerRefuses) {
            c.criteria(criteria);
        }
        // Stands in for the user's file: it must still hold exactly these bytes after the refused
        // run.
        test::WriteFile(OutputPath(), "\"the user's\",\"file\",\r\n");
        {
            // The writer is scoped so that the journal is finished before it is read back.
            JournalWriter writer;
            ASSERT_TRUE(writer.Create(OutputPath(), criteria, site_.BaseUrl()));
            if (c.records) {
                c.records(writer);
            }
        }
        if (c.readerRefuses) {
            // Written as it stands, the reader refuses the journal.
            CrawlCriteria bad = criteria;
            c.criteria(bad);
            const std::string good = Journal() + ".good";
            // The good journal is moved aside, the bad one is written in its place, and after the
            // check the good one is put back.
            std::filesystem::rename(Journal(), good);
            {
                JournalWriter writer;
                ASSERT_TRUE(writer.Create(OutputPath(), bad, site_.BaseUrl()));
            }
            const std::string problem = test::JournalRefusal(OutputPath());
            // rfind at position 0 checks that the refusal text begins with the damaged-journal
            // message.
            EXPECT_EQ(problem.rfind("取得の記録が壊れています", 0), 0u) << problem;
            std::filesystem::rename(good, Journal());
        }
        const std::string csv = Csv();
        const std::string journal = ReadFile(Journal());

        std::optional<ResumeState> state = Load();
        ASSERT_TRUE(state.has_value());
        if (c.readerRefuses) {
            // Puts the bad numbers into the loaded state, as if the reader had let them through.
            c.criteria(state->criteria);
        }
        const CrawlCriteria resumed = state->criteria;
        RecordingHost host(DbPath());
        Run(host, resumed, Settings(), std::move(state));
        EXPECT_EQ(host.lastEnd.outcome, RunOutcome::Failed);
        // value_or gives an empty text when no error was reported, so the comparison fails instead
        // of reading an empty optional.
        EXPECT_EQ(host.lastEnd.error.value_or(Error{}).text, "取得の記録が壊れています: " + Journal());
        // The damage is found before any request, and nothing on disk changes.
        EXPECT_EQ(site_.RequestCount(), 0u);
        EXPECT_EQ(Csv(), csv);
        EXPECT_EQ(ReadFile(Journal()), journal);
    }
}

TEST_F(PushbackTest, AFreshRunNeverFetchesOffItsSite) {
    // An area path from the site that names a port.
    RawExec("UPDATE T01_AREA SET AreaID = ':1' WHERE AreaNum = 13");
    CrawlCriteria criteria = Criteria();
    criteria.checkedAreas = {Area(12, "東京都")};
    criteria.nodes[1].dishId = "/G001/";
    criteria.genreSelection = {1};
    test::WriteFile(OutputPath(), "kept");
    RecordingHost host(DbPath());
    Run(host, criteria);
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::Failed);
    EXPECT_EQ(host.lastEnd.error.value_or(Error{}).text,
              "取得するページのアドレスが正しくありません: " + site_.BaseUrl() + ":1/G001/");
    EXPECT_EQ(site_.RequestCount(), 0u);
    // The existing output is left as it was, and no journal is started.
    EXPECT_EQ(Csv(), "kept");
    EXPECT_FALSE(FileExists(Journal()));
}

} // namespace
} // namespace zbg
