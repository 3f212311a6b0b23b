// The result page's lines: the hit count and the shop entries.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "driven_clock.h"
#include "function_probe.h"
#include "harvest/search_results.h"
#include "run_site.h"
#include "stop_after.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

// A line counts only if it starts, after blanks, with "<sp" and carries the case-sensitive fcLRed
// marker. The first counting line decides, even when its number cannot be read, which gives 0. A
// leading minus sign is read, so "-3件" gives -3.
TEST(HitCount, FirstCountingLineDecides) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int hits;
    } cases[] = {
        {"plain", {"<div>", "<span class=\"fcLRed\">検索結果 12件</span>"}, 12},
        {"indented, blanks around the text", {"   <span class=\"fcLRed\"> 検索結果 7件 </span>"}, 7},
        {"a blank before the unit is not a number", {"<span class=\"fcLRed\">検索結果 7 件</span>"}, 0},
        {"label missing: 0, a later line is not looked at",
         {"<span class=\"fcLRed\">12件</span>", "<span class=\"fcLRed\">検索結果 5件</span>"},
         0},
        {"marker elsewhere than a <sp line", {"<p class=\"fcLRed\">検索結果 5件</p>"}, 0},
        {"marker case matters", {"<span class=\"fclred\">検索結果 5件</span>"}, 0},
        {"not a number", {"<span class=\"fcLRed\">検索結果 1,234件</span>"}, 0},
        {"sign", {"<span class=\"fcLRed\">検索結果 -3件</span>"}, -3},
        {"no line at all", {}, 0},
    };
    // A thousand false polls is far more than these short walks make, so no case is cut short.
    test::StopAfter never(1000);
    for (const Case& c : cases) {
        EXPECT_EQ(ReadHitCount(c.lines, never), c.hits) << c.name;
    }
}

// The only counting line is the third. A stop that answers false just once ends the walk before
// that line is read, so the count stays 0.
TEST(HitCount, StopEndsTheWalk) {
    const std::vector<std::string> lines = {"<div>", "<div>", "<span class=\"fcLRed\">検索結果 5件</span>"};
    test::StopAfter stop(1);
    EXPECT_EQ(ReadHitCount(lines, stop), 0);
}

// An entry needs "<h3" and the shop-name marker on its first line. The piece lies between the
// link's first two slashes and is cut from the line after conversion. A link whose onclick carries
// ",'pr'" is sponsored and skipped. The intro joins the tag-free text of the next three lines
// only, so "four" is left out.
TEST(ResultEntry, EntryLinesGiveThePieceAndIntro) {
    const std::string h3 = "<h3 class=\"shopDetailStoreName\">";
    struct Case {
        const char* name;
        std::vector<std::string> lines; // the entry starts at line 0
        bool found;
        const char* piece; // UTF-8
        const char* intro;
    } cases[] = {
        {"entry",
         {h3, "<a href=\"/str1/\">A</a></h3>", "<p>one", "two</p>", "<b>three</b>", "four"},
         true,
         "str1",
         "onetwothree"},
        {"sponsored", {h3, "<a href=\"/str1/\" onclick=\"f(this,'pr')\">A</a>", "x"}, false, "", ""},
        {"sponsored marker needs its comma", {h3, "<a href=\"/str1/\" onclick=\"f('pr')\">A</a>"}, true, "str1", ""},
        {"one slash only", {h3, "<a href=\"x/\">A", "x"}, false, "", ""},
        {"no slash", {h3, "<a>A</a>", "x"}, false, "", ""},
        {"piece is cut from the converted line", {h3, "  <a href=\"/焼き鳥/\">", "x"}, true, "焼き鳥", "x"},
        {"no link line", {h3}, false, "", ""},
        {"intro lines past the end count as empty", {h3, "<a href=\"/s9/\">", "<p>only</p>"}, true, "s9", "only"},
        {"link line alone", {h3, "<a href=\"/s9/\">"}, true, "s9", ""},
        {"marker without <h3", {"<div class=\"shopDetailStoreName\">", "<a href=\"/s9/\">"}, false, "", ""},
        {"<h3 without marker", {"<h3 class=\"x\">", "<a href=\"/s9/\">"}, false, "", ""},
    };
    for (const Case& c : cases) {
        ResultEntry entry;
        EXPECT_EQ(ReadResultEntry(c.lines, 0, entry), c.found) << c.name;
        if (c.found) {
            // Piece and intro are held as CP932 text and are turned into UTF-8 to compare with the
            // literals.
            EXPECT_EQ(ToUtf8(entry.piece.ToCp932Text()), c.piece) << c.name;
            EXPECT_EQ(ToUtf8(entry.intro.ToCp932Text()), c.intro) << c.name;
        }
    }
}

// The lines of one result entry: heading, link line and three intro lines.
std::vector<std::string> Entry(const std::string& href, const std::string& intro, const std::string& onclick = "") {
    return {"<h3 class=\"shopDetailStoreName\">", "<a href=\"" + href + "\"" + onclick + ">", "<p>" + intro + "</p>",
            "", "</div>"};
}

std::vector<std::string> Page(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// Gives each entry as "piece|intro" in page order.
std::vector<std::string> Pieces(const ResultPage& page) {
    std::vector<std::string> pieces;
    for (const ResultEntry& entry : page.entries) {
        pieces.push_back(ToUtf8(entry.piece.ToCp932Text()) + "|" + ToUtf8(entry.intro.ToCp932Text()));
    }
    return pieces;
}

// The walk collects entries until it has as many as the hit count. In the sponsored row, with 2
// hits, strP is sponsored and skipped, strA is kept, "nopiece/" has one slash and is skipped, strC
// is kept, and strB is never reached. A count of 0 or below keeps no entry.
TEST(ResultPage, EntriesInPageOrderUpToTheHitCount) {
    const auto hits = [](const char* count) {
        return std::vector<std::string>{std::string("<span class=\"fcLRed\">検索結果 ") + count + "件</span>"};
    };
    const std::vector<std::string> a = Entry("/strA/", "あ");
    const std::vector<std::string> b = Entry("/strB/", "い");
    const std::vector<std::string> c = Entry("/strC/", "う");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int hits;
        std::vector<std::string> pieces;
    } cases[] = {
        {"more hits than entries", Page({hits("5"), a, b}), 5, {"strA|あ", "strB|い"}},
        {"the count ends the walk", Page({hits("2"), a, b, c}), 2, {"strA|あ", "strB|い"}},
        {"sponsored and pieceless entries are not counted",
         Page({hits("2"), Entry("/strP/", "x", " onclick=\"f(this,'pr')\""), a, Entry("nopiece/", "y"), c, b}),
         2,
         {"strA|あ", "strC|う"}},
        {"entries before the hit line count too", Page({a, hits("1"), b}), 1, {"strA|あ"}},
        {"no hit line", Page({a, b}), 0, {}},
        {"a count of 0", Page({hits("0"), a}), 0, {}},
        {"a negative count", Page({hits("-1"), a}), -1, {}},
    };
    for (const Case& row : cases) {
        const ResultPage page = ReadResultPage(row.lines, NeverStop());
        EXPECT_EQ(page.hitCount, row.hits) << row.name;
        EXPECT_EQ(Pieces(page), row.pieces) << row.name;
    }
}

TEST(ResultPage, StopEndsTheEntryWalkAfterTheLineInHand) {
    const std::vector<std::string> lines = Page(
        {{"<span class=\"fcLRed\">検索結果 9件</span>"}, Entry("/s1/", "1"), Entry("/s2/", "2"), Entry("/s3/", "3")});
    // Polls: none in the hit walk (line 0 decides), one before the entry walk, one after each line;
    // the entries start at lines 1, 6 and 11.
    const struct {
        int falsePolls;
        std::vector<std::string> pieces;
    } cases[] = {
        {0, {}}, {1, {}}, {2, {"s1|1"}}, {6, {"s1|1"}}, {7, {"s1|1", "s2|2"}}, {100, {"s1|1", "s2|2", "s3|3"}},
    };
    for (const auto& c : cases) {
        const ResultPage page = ReadResultPage(lines, test::StopAfter(c.falsePolls));
        EXPECT_EQ(Pieces(page), c.pieces) << c.falsePolls;
    }
}

// What the reader hands its sink, in order, as text.
class RecordingSink final : public SearchSink {
public:
    Result<void> ResultMissed(int search) override {
        calls.push_back("missed " + std::to_string(search));
        return Ok();
    }
    Result<bool> IsDuplicate(const std::string& shopId) override {
        calls.push_back("written? " + shopId);
        return duplicates.count(shopId) > 0;
    }
    Result<void> ShopDone(int search, int entry, const ResultEntry& shop, const std::string& shopId,
                          const ShopPage& page) override {
        // The row shows "missed" when the shop page gave no row. The id in brackets is whatever
        // the reader passed.
        calls.push_back("shop " + std::to_string(search) + "/" + std::to_string(entry) + " " +
                        std::string(shop.piece.bytes()) + " [" + shopId + "] " + (page.row.empty() ? "missed" : "row"));
        if (failShopDone) {
            return Failure(*failShopDone);
        }
        return Ok();
    }
    void ShowCounts(int search, int done, int hits) override {
        calls.push_back("counts " + std::to_string(search) + ": " + std::to_string(done) + "/" + std::to_string(hits));
        if (stopAtCounts && *stopAtCounts == calls.size()) {
            stop->RequestStop();
        }
    }

    std::vector<std::string> calls;
    std::set<std::string> duplicates;
    std::optional<Error> failShopDone;
    std::optional<std::size_t> stopAtCounts; // the call that asks for a stop
    StopFlag* stop = nullptr;
};

// One search against the run site: search 1 of two_areas_three_genres, 3 hits, shops 1003 and 1001
// listed.
TEST(SearchReader, HandsEachShopToItsSinkAndTellsHowTheSearchEnded) {
    // The shop id handed to ShopDone is empty unless duplicates are checked ("[]" and "[1001]"). A
    // skipped duplicate or an entry before firstEntry is never fetched, yet it still counts toward
    // done. A refused result page gives ResultMissed and counts 0/0. A failing ShopDone returns
    // its error with no counts call after it. A stop asked at the second call ends the search as
    // Stopped after one entry.
    const Error notStored{ErrorKind::LocalFile, "row not stored"};
    const struct {
        const char* name;
        bool resultRefused = false;
        bool checkDuplicates = false;
        int firstEntry = 0;
        std::set<std::string> duplicates;
        std::optional<Error> failShopDone;
        std::optional<std::size_t> stopAtCounts;
        std::vector<std::string> calls;
        std::vector<std::string> requested;
        std::optional<SearchResult> result; // none: the error is returned
        std::vector<RunPoint> moments;
    } cases[] = {
        {"whole search",
         false,
         false,
         0,
         {},
         std::nullopt,
         std::nullopt,
         {"shop 1/0 str1003 [] row", "counts 1: 1/3", "shop 1/1 str1001 [] row", "counts 1: 2/3"},
         {"/SA13/G002/", "/str1003/", "/str1001/"},
         SearchResult{3, 2, false, SearchEnd::Done},
         {RunPoint::ResultPause, RunPoint::ShopFetch, RunPoint::ShopPause, RunPoint::ShopFetch, RunPoint::ShopPause}},
        {"a shop already written is left out",
         false,
         true,
         0,
         {"1003"},
         std::nullopt,
         std::nullopt,
         {"written? 1003", "counts 1: 1/3", "written? 1001", "shop 1/1 str1001 [1001] row", "counts 1: 2/3"},
         {"/SA13/G002/", "/str1001/"},
         SearchResult{3, 2, false, SearchEnd::Done},
         {RunPoint::ResultPause, RunPoint::ShopFetch, RunPoint::ShopPause}},
        {"resumed after its first entry",
         false,
         false,
         1,
         {},
         std::nullopt,
         std::nullopt,
         {"shop 1/1 str1001 [] row", "counts 1: 2/3"},
         {"/SA13/G002/", "/str1001/"},
         SearchResult{3, 2, false, SearchEnd::Done},
         {RunPoint::ResultPause, RunPoint::ShopFetch, RunPoint::ShopPause}},
        {"result page missed",
         true,
         false,
         0,
         {},
         std::nullopt,
         std::nullopt,
         {"missed 1", "counts 1: 0/0"},
         {"/SA13/G002/"},
         SearchResult{0, 0, true, SearchEnd::Done},
         {RunPoint::ResultPause}},
        {"a row not stored ends the search at once",
         false,
         false,
         0,
         {},
         notStored,
         std::nullopt,
         {"shop 1/0 str1003 [] row"},
         {"/SA13/G002/", "/str1003/"},
         std::nullopt,
         {RunPoint::ResultPause, RunPoint::ShopFetch}},
        {"a stop after the first shop",
         false,
         false,
         0,
         {},
         std::nullopt,
         2,
         {"shop 1/0 str1003 [] row", "counts 1: 1/3"},
         {"/SA13/G002/", "/str1003/"},
         SearchResult{3, 1, false, SearchEnd::Stopped},
         {RunPoint::ResultPause, RunPoint::ShopFetch, RunPoint::ShopPause}},
    };
    test::TestSite site;
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case serves the run site anew. The 403 for the result page replaces the normal one
        // only in the refused case.
        test::ServeRunSite(site);
        if (c.resultRefused) {
            site.ServeFile("/SA13/G002/", test::RunFixture("/SA13/G002/"), 403);
        }
        site.ClearRequests();
        StopFlag stop;
        test::DrivenClock clock;
        PageFetcher fetcher(FetchLimits{std::chrono::seconds(5), std::chrono::seconds(5)}, &stop);
        PoliteFetcher polite(fetcher, stop, clock);
        // Every page goes through the polite fetcher into tmp.dat in the test's folder.
        const PageFetch fetch = [&](const std::string& url, std::vector<std::string>& lines) -> Result<PageOutcome> {
            return polite.FetchLines(url, folder.File("tmp.dat"), lines);
        };
        RecordingSink sink;
        sink.duplicates = c.duplicates;
        sink.failShopDone = c.failShopDone;
        sink.stopAtCounts = c.stopAtCounts;
        sink.stop = &stop;
        std::vector<RunPoint> moments;
        // Records the run points in order; every one must be for search 1.
        test::FunctionProbe probe([&moments](RunPoint point, int search) {
            EXPECT_EQ(search, 1);
            moments.push_back(point);
        });
        const SearchJob job{.search = 1,
                            .path = "/SA13/G002/",
                            .firstEntry = c.firstEntry,
                            .baseUrl = site.BaseUrl(),
                            .stop = stop,
                            .resultPauseMs = 0,
                            .shopPauseMs = 0,
                            .checkDuplicates = c.checkDuplicates,
                            .probe = &probe};

        const Result<SearchResult> result = ReadSearchResults(job, fetch, sink);

        EXPECT_EQ(sink.calls, c.calls);
        EXPECT_EQ(test::RequestedPaths(site), c.requested);
        EXPECT_EQ(moments, c.moments);
        if (c.result) {
            ASSERT_TRUE(result.has_value()) << result.error().text;
            EXPECT_EQ(result->hits, c.result->hits);
            EXPECT_EQ(result->entriesDone, c.result->entriesDone);
            EXPECT_EQ(result->resultMissed, c.result->resultMissed);
            EXPECT_EQ(result->end, c.result->end);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.failShopDone);
        }
    }
}

// The page source's error ends the search where it comes, with nothing handed on.
TEST(SearchReader, AFetchErrorIsReturnedAtOnce) {
    const Error gone{ErrorKind::Site, ""};
    for (const int failingFetch : {1, 2}) {
        SCOPED_TRACE(failingFetch);
        test::TestSite site;
        test::ServeRunSite(site);
        test::TempFolder folder;
        const NeverStop stop;
        PageFetcher fetcher(FetchLimits{std::chrono::seconds(5), std::chrono::seconds(5)}, &stop);
        PoliteFetcher polite(fetcher, stop);
        int fetches = 0;
        const PageFetch fetch = [&](const std::string& url, std::vector<std::string>& lines) -> Result<PageOutcome> {
            if (++fetches == failingFetch) {
                return Failure(gone);
            }
            return polite.FetchLines(url, folder.File("tmp.dat"), lines);
        };
        RecordingSink sink;
        // Search 0 with every other field left at its default.
        const SearchJob job{.search = 0, .path = "/SA13/G002/", .baseUrl = site.BaseUrl(), .stop = stop};
        const Result<SearchResult> result = ReadSearchResults(job, fetch, sink);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), gone);
        EXPECT_EQ(fetches, failingFetch);
        EXPECT_TRUE(sink.calls.empty()) << sink.calls.front();
    }
}

} // namespace
} // namespace zbg
