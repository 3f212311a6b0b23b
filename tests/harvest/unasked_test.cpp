// Pages a run never asks the site for: the searches of an area the site gave no path for, and shop
// pieces that make no address on the site. Both find what a missing page would, and the run goes on.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/text.h"
#include "crawl_fixture.h"
#include "harvest/csv_output.h"
#include "harvest/journal.h"
#include "journal_load.h"

namespace zbg {
namespace {

using test::Area;
using test::ReadFile;
using test::RecordingHost;

class UnaskedTest : public test::CrawlTest {
protected:
    std::string Journal() const { return JournalPath(OutputPath()); }

    void Fresh() {
        RemoveFile(OutputPath());
        RemoveFile(Journal());
        RawExec("DELETE FROM T00_DATA");
        site_.ClearRequests();
    }

    std::optional<ResumeState> Load() const {
        std::optional<ResumeState> state = test::LoadedJournal(OutputPath());
        EXPECT_TRUE(state.has_value());
        return state;
    }

    // The journaled run goes on to its end report.
    RunEnd Resume(RecordingHost& host) {
        std::optional<ResumeState> state = Load();
        if (!state) {
            return {};
        }
        const CrawlCriteria criteria = state->criteria;
        Run(host, criteria, Settings(), std::move(state));
        EXPECT_EQ(host.endReports, 1);
        return host.lastEnd;
    }
};

// Criteria that name one area without a path, and the same criteria without it.
struct WithPathless {
    const char* name;
    const char* sql; // takes the area's path away
    std::function<void(CrawlCriteria&)> criteria;
    std::function<void(CrawlCriteria&)> withoutIt;
    const char* golden;
    const char* area; // its caption
};

std::vector<WithPathless> PathlessCases() {
    return {
        {"a prefecture between two, three genres", nullptr,
         [](CrawlCriteria& c) {
             c.checkedAreas = {Area(1, "青森県"), Area(12, "東京都"), Area(26, "大阪府")};
             c.genreSelection = {1, 3, 5};
         },
         test::TwoAreasThreeGenres, "two_areas_three_genres.csv", "青森県"},
        {"a prefecture whose path the refresh left empty, every genre",
         "UPDATE T01_AREA SET AreaID = '' WHERE AreaNum = 1",
         [](CrawlCriteria& c) {
             c.checkedAreas = {Area(0, "北海道"), Area(12, "東京都")};
             c.allGenres = true;
         },
         [](CrawlCriteria& c) {
             c.checkedAreas = {Area(12, "東京都")};
             c.allGenres = true;
         },
         "all_genres.csv", "北海道"},
        {"a sub-area, duplicates left out", "UPDATE T02_GROUP SET GroupID = '' WHERE AreaNum = 13 AND GroupNum = 2",
         [](CrawlCriteria& c) {
             test::TokyoSubAreasWithoutDuplicates(c);
             c.checkedAreas = {Area(0, "銀座・有楽町"), Area(1, " 新宿 "), Area(2, "渋谷")};
         },
         test::TokyoSubAreasWithoutDuplicates, "subareas_no_duplicates.csv", "新宿"},
    };
}

TEST_F(UnaskedTest, AnAreaWithoutAPathIsNotAskedForAndTheRunGoesOn) {
    for (const WithPathless& c : PathlessCases()) {
        SCOPED_TRACE(c.name);
        test::LoadRunMasters(DbPath());
        if (c.sql != nullptr) {
            RawExec(c.sql);
        }
        // What the run asks for without the area.
        Fresh();
        CrawlCriteria without = Criteria();
        c.withoutIt(without);
        RecordingHost plain(DbPath());
        Run(plain, without);
        ASSERT_EQ(plain.lastEnd.outcome, RunOutcome::RowsWritten);
        const std::vector<std::string> asked = test::RequestedPaths(site_);

        Fresh();
        CrawlCriteria criteria = Criteria();
        c.criteria(criteria);
        RecordingHost host(DbPath());
        Run(host, criteria);
        ASSERT_EQ(host.lastEnd.outcome, RunOutcome::RowsWritten) << host.lastEnd.error.value_or(Error{}).text;
        EXPECT_FALSE(host.lastEnd.error.has_value());
        EXPECT_EQ(Csv(), Golden(c.golden));
        EXPECT_EQ(test::RequestedPaths(site_), asked);
        EXPECT_FALSE(FileExists(Journal()));
        // Said once, however many genres; each of its searches counts as one without shops.
        EXPECT_EQ(host.areasNotSearched, std::vector<std::string>{c.area});
        const std::size_t searches =
            (criteria.allGenres ? 1 : criteria.genreSelection.size()) * criteria.checkedAreas.size();
        EXPECT_EQ(host.steps.size(), searches);
        const std::size_t empty = std::count_if(host.statuses.begin(), host.statuses.end(), [&c](const std::string& s) {
            return s.find(std::string(c.area) + "） - ") != std::string::npos ||
                   s.rfind(std::string(c.area) + " - ", 0) == 0;
        });
        EXPECT_EQ(empty, searches / criteria.checkedAreas.size());
        for (const std::string& status : host.statuses) {
            if (status.find(c.area) != std::string::npos) {
                EXPECT_NE(status.find(" : 0/0件 取得中..."), std::string::npos) << status;
            }
        }
    }
}

TEST_F(UnaskedTest, ARunOfOnlyAreasWithoutAPathFindsNothing) {
    test::WriteFile(OutputPath(), "old contents\r\n");
    CrawlCriteria criteria = Criteria();
    criteria.checkedAreas = {Area(1, "青森県"), Area(2, "岩手県")};
    criteria.genreSelection = {1, 3};
    RecordingHost host(DbPath());
    Run(host, criteria);
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::NothingFound);
    EXPECT_FALSE(host.lastEnd.error.has_value());
    // The file of a run whose searches found no shop.
    EXPECT_EQ(Csv(), HeaderOnly());
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_FALSE(FileExists(Journal()));
    EXPECT_EQ(host.areasNotSearched, (std::vector<std::string>{"青森県", "岩手県"}));
}

TEST_F(UnaskedTest, AResumeGoesOnOverSearchesNotAskedFor) {
    struct Cut {
        const char* name;
        int search; // killed as it begins; 3 to 5 are those of the area without a path
    };
    for (const Cut cut : {Cut{"within the area", 4}, Cut{"after it", 6}}) {
        SCOPED_TRACE(cut.name);
        Fresh();
        CrawlCriteria criteria = Criteria();
        criteria.checkedAreas = {Area(12, "東京都"), Area(19, "長野県"), Area(26, "大阪府")};
        criteria.genreSelection = {1, 3, 5};
        const ChildRun killed = RunInChild(criteria, Settings(), std::nullopt, [&cut](RunPoint point, int search) {
            return point == RunPoint::SearchBegun && search == cut.search;
        });
        ASSERT_TRUE(killed.killed);
        {
            // The searches before the cut are journaled as done, the one in hand as begun.
            const std::optional<ResumeState> state = Load();
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(state->searchIndex, cut.search);
            EXPECT_EQ(state->searchPaths.size(), static_cast<std::size_t>(cut.search + 1));
            EXPECT_TRUE(state->missed.empty());
        }

        site_.ClearRequests();
        RecordingHost host(DbPath());
        const RunEnd end = Resume(host);
        EXPECT_EQ(end.outcome, RunOutcome::RowsWritten);
        EXPECT_FALSE(end.error.has_value());
        EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
        EXPECT_FALSE(FileExists(Journal()));
        const std::vector<std::string> paths = test::RequestedPaths(site_);
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.front(), "/SA27/G001/RC0101/");
        EXPECT_EQ(host.areasNotSearched,
                  cut.search < 6 ? std::vector<std::string>{"長野県"} : std::vector<std::string>{});
    }
}

// A result page entry for piece (UTF-8, as the page holds it) with a one-line intro.
std::string Entry(const std::string& piece, const std::string& intro) {
    return "<li class=\"shopDetail\">\n<h3 class=\"shopDetailStoreName\">\n<a href=\"/" + piece +
           "/\" onclick=\"clickLog(this,'list')\">" + piece + "</a></h3>\n<p class=\"shopDetailIntro\">" + intro +
           "</p>\n</li>\n";
}

// The row of a shop whose page does not exist: its ID, intro and address, every other value empty.
std::string RowOfEntryAlone(const std::string& piece, const std::string& intro, const std::string& url) {
    std::string row;
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        std::string value;
        if (column == kColShopId) {
            value = piece;
        } else if (column == kColIntro) {
            value = intro;
        } else if (column == kColDetailUrl) {
            value = url;
        }
        row += "\"" + std::string(ToCp932(value).bytes()) + "\",";
    }
    return row + "\r\n";
}

// Pieces a result page may give that make no address on the site.
const std::vector<std::pair<std::string, const char*>>& UnaskablePieces() {
    static const std::vector<std::pair<std::string, const char*>> pieces = {
        {"", "empty"}, {"a b", "a space"}, {"a\tb", "a tab"}, {"a\x7f", "DEL"}, {"店舗", "bytes over 0x7E"}};
    return pieces;
}

// Tokyo's 串焼き page with an entry for each of those pieces between its two shops, and the file
// of the run over it: each of them a row from its entry alone, in its place.
struct PageWithUnaskable {
    std::string page;
    std::string csv;
};

PageWithUnaskable UnaskablePage(const test::TestSite& site, const std::string& golden) {
    PageWithUnaskable made;
    std::string entries;
    std::vector<std::string> rows = test::GoldenRows(golden, site.BaseUrl());
    std::string extra;
    for (const auto& [piece, name] : UnaskablePieces()) {
        const std::string intro = std::string("intro of ") + name;
        entries += Entry(piece, intro);
        extra += RowOfEntryAlone(piece, intro, site.BaseUrl() + "/" + piece + "/");
    }
    made.page = site.Fixture("run/r_13_kushi.html");
    made.page =
        ReplaceAll(made.page, "検索結果 2件", "検索結果 " + std::to_string(2 + UnaskablePieces().size()) + "件");
    const std::size_t second = made.page.find("<li class=\"shopDetail\">", made.page.find("</li>"));
    made.page.insert(second, entries);
    // The header and the two shops of the page.
    made.csv = rows.at(0) + "\r\n" + rows.at(1) + "\r\n" + extra + rows.at(2) + "\r\n";
    return made;
}

TEST_F(UnaskedTest, AShopPieceThatMakesNoAddressIsReadAsAShopWithoutAPage) {
    const PageWithUnaskable page = UnaskablePage(site_, "two_areas_three_genres.csv");
    site_.ServeBody("/SA13/G001/RC0101/", page.page);
    CrawlCriteria criteria = Criteria();
    criteria.checkedAreas = {Area(12, "東京都")};
    criteria.genreSelection = {1};
    RecordingHost host(DbPath());
    Run(host, criteria);
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::RowsWritten);
    EXPECT_EQ(host.lastEnd.missedPages, 0);
    EXPECT_EQ(Csv(), page.csv);
    EXPECT_EQ(test::RequestedPaths(site_), (std::vector<std::string>{"/SA13/G001/RC0101/", "/str1001/", "/str1002/"}));
    EXPECT_FALSE(FileExists(Journal()));
}

TEST_F(UnaskedTest, AResultPageFetchedAgainJournalsNoSuchShopAsMissing) {
    const PageWithUnaskable page = UnaskablePage(site_, "two_areas_three_genres.csv");
    site_.ServeBody("/SA13/G001/RC0101/", "<html>no</html>", 403);
    CrawlCriteria criteria = Criteria();
    criteria.checkedAreas = {Area(12, "東京都")};
    criteria.genreSelection = {1};
    RecordingHost missed(DbPath());
    Run(missed, criteria);
    ASSERT_EQ(missed.lastEnd.outcome, RunOutcome::MissedPages);

    // The resume reads the page and is killed once the first shop it lists is fetched again.
    site_.ServeBody("/SA13/G001/RC0101/", page.page);
    site_.ClearRequests();
    {
        std::optional<ResumeState> state = Load();
        ASSERT_TRUE(state.has_value());
        const ChildRun killed = RunInChild(criteria, Settings(), std::move(state),
                                           [](RunPoint point, int) { return point == RunPoint::ShopPause; });
        ASSERT_TRUE(killed.killed);
    }
    {
        const std::optional<ResumeState> state = Load();
        ASSERT_TRUE(state.has_value());
        for (const MissedPage& left : state->missed) {
            EXPECT_EQ(left.piece.bytes(), "str1002");
        }
    }
    RecordingHost host(DbPath());
    const RunEnd end = Resume(host);
    EXPECT_EQ(end.outcome, RunOutcome::RowsWritten);
    EXPECT_FALSE(end.error.has_value());
    EXPECT_EQ(Csv(), page.csv);
    EXPECT_EQ(test::RequestedPaths(site_), (std::vector<std::string>{"/SA13/G001/RC0101/", "/str1001/", "/str1002/"}));
    EXPECT_FALSE(FileExists(Journal()));
}

TEST_F(UnaskedTest, AJournaledPieceThatMakesNoAddressIsADamagedJournal) {
    struct Case {
        const char* name;
        const char* piece; // as the journal's text holds it
    } cases[] = {
        {"CR LF", "t:x\\r\\nHost: evil"}, {"a space", "t:a b"}, {"a control character", "t:a\\x01b"},
        {"bytes over 0x7E", "t:店舗"},    {"empty", "t:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        site_.ServeBody("/str1002/", "<html>no</html>", 403);
        CrawlCriteria criteria = Criteria();
        criteria.checkedAreas = {Area(12, "東京都")};
        criteria.genreSelection = {1};
        RecordingHost missed(DbPath());
        Run(missed, criteria);
        ASSERT_EQ(missed.lastEnd.outcome, RunOutcome::MissedPages);
        site_.ServeFile("/str1002/", "run/str1002.html");

        // Edited with its checksums made right again.
        const std::string text = ReadFile(Journal());
        const std::string edited = ReplaceAll(text, "\tt:str1002\t", "\t" + std::string(c.piece) + "\t");
        ASSERT_NE(edited, text);
        test::WriteFile(Journal(), test::RechainJournal(edited));
        const std::string csv = Csv();
        const std::string journal = ReadFile(Journal());

        site_.ClearRequests();
        RecordingHost host(DbPath());
        const RunEnd end = Resume(host);
        EXPECT_EQ(end.outcome, RunOutcome::Failed);
        EXPECT_EQ(end.error.value_or(Error{}).kind, ErrorKind::JournalRefused);
        EXPECT_EQ(end.error.value_or(Error{}).text, "取得の記録が壊れています: " + Journal());
        EXPECT_EQ(site_.RequestCount(), 0u);
        EXPECT_EQ(Csv(), csv);
        ASSERT_TRUE(FileExists(Journal()));
        EXPECT_EQ(ReadFile(Journal()), journal);
    }
}

} // namespace
} // namespace zbg
