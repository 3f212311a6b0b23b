// Crash-safe resume: a run cut at a named moment, by a kill (files left as a killed process leaves
// them) or by a stop, and resumed from its journal, ends in the bytes of an uninterrupted run.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/text.h"
#include "crawl_fixture.h"
#include "harvest/journal.h"
#include "journal_load.h"

namespace zbg {
namespace {

using test::Area;
using test::FunctionProbe;
using test::ReadFile;
using test::RecordingHost;
using test::TokyoSubAreasWithoutDuplicates;
using test::TwoAreasThreeGenres;

enum class Act {
    Kill,       // the process dies at that moment
    KillMidRow, // it dies halfway through writing the next row
    KillTorn,   // it dies halfway through appending a journal record
    Stop,       // Cancel, close or Ctrl-C at that moment
};

// One place to cut a run: the nth time it reaches the point (in the given search, or any).
struct Cut {
    RunPoint point;
    int occurrence;
    Act act;
    int search = -1;
};

class ResumeTest : public test::CrawlTest {
protected:
    std::string Journal() const { return JournalPath(OutputPath()); }

    // A fresh run, as the run control starts it, cut as asked. Returns whether the cut came.
    bool RunCut(const CrawlCriteria& criteria, const std::string& golden, const Cut& cut, RecordingHost& host) {
        // Removing the output, the journal and every row of T00_DATA lets each fresh run start
        // from nothing; rows left from an earlier run would otherwise show up in the duplicate
        // check on T00_DATA.
        RemoveFile(OutputPath());
        RemoveFile(Journal());
        RawExec("DELETE FROM T00_DATA");
        return Cutting(host, criteria, golden, cut, std::nullopt);
    }

    // The journaled run goes on, cut again as asked (or not at all). Returns whether the cut came.
    bool ResumeCut(const std::string& golden, const std::optional<Cut>& cut, RecordingHost& host) {
        // The resumed run takes its criteria from the loaded journal, not from the caller. A
        // missing or refused journal fails the test and counts as no cut.
        std::optional<ResumeState> state = test::LoadedJournal(OutputPath());
        EXPECT_TRUE(state.has_value());
        if (!state) {
            return false;
        }
        // The criteria are copied out before the state is moved into the run, so they are never
        // read from a moved-from state.
        const CrawlCriteria criteria = state->criteria;
        // With no cut asked, the run goes on to its end, and false is returned because nothing was
        // cut.
        if (!cut) {
            Run(host, criteria, Settings(), std::move(state));
            return false;
        }
        return Cutting(host, criteria, golden, *cut, std::move(state));
    }

    // The golden file's rows below the CSV's length and half of the next one.
    void WriteHalfRow(const std::string& golden) {
        // Appends half of the golden row that starts where the CSV now ends. Example: a CSV of 100
        // bytes with the golden row's "\r\n" at 140 makes a row of 42 bytes, and its first 21
        // bytes are appended. This relies on the CSV being a prefix of the golden file.
        const std::string csv = Csv();
        const std::size_t end = golden.find("\r\n", csv.size());
        // npos means the CSV already reaches past the golden file's last row. The assertion only
        // leaves this helper.
        ASSERT_NE(end, std::string::npos);
        std::FILE* file = std::fopen(OutputPath().c_str(), "ab");
        ASSERT_NE(file, nullptr);
        const std::string half = golden.substr(csv.size(), (end + 2 - csv.size()) / 2);
        std::fwrite(half.data(), 1, half.size(), file);
        std::fclose(file);
    }

private:
    bool Cutting(RecordingHost& host, const CrawlCriteria& criteria, const std::string& golden, const Cut& cut,
                 std::optional<ResumeState> resume) {
        int seen = 0;
        // Because && short-circuits, seen counts only reaches that match both the point and the
        // search. Example: {ShopFetch, 3} fires on the third shop fetch, whatever else came
        // between. seen starts at 0 on every call, so a resumed run counts afresh.
        const auto reached = [&](RunPoint point, int search) {
            return point == cut.point && (cut.search < 0 || search == cut.search) && ++seen == cut.occurrence;
        };
        // A stop runs in this process: the probe asks the worker to stop, and the run ends in
        // order with its end report. fired tells whether the point came at all; if it never comes,
        // the run simply completes.
        if (cut.act == Act::Stop) {
            bool fired = false;
            FunctionProbe probe([&](RunPoint point, int search) {
                if (reached(point, search)) {
                    fired = true;
                    worker_->RequestStop();
                }
            });
            CrawlSettings settings = Settings();
            settings.probe = &probe;
            Run(host, criteria, settings, std::move(resume));
            return fired;
        }
        // A kill: the run goes on in a child process that dies at the point.
        const ChildRun child = RunInChild(criteria, Settings(), std::move(resume), [&](RunPoint point, int search) {
            if (!reached(point, search)) {
                return false;
            }
            if (cut.act == Act::KillMidRow) {
                WriteHalfRow(golden);
            } else if (cut.act == Act::KillTorn) {
                // An unterminated "row\t99" fragment with no checksum stands for a journal record
                // torn halfway through its append.
                std::FILE* file = std::fopen(Journal().c_str(), "ab");
                std::fputs("row\t99", file);
                std::fclose(file);
            }
            return true;
        });
        // The child's end reports are added to the host so the caller can count them. A killed
        // child is expected to add none.
        host.endReports += child.endReports;
        return child.killed;
    }
};

// criteria fills in the search criteria, golden names the uninterrupted output, and searches is
// the number of searches the run makes. An empty resumed means the resumed run's requests go
// unchecked.
struct KillCase {
    const char* name;
    void (*criteria)(CrawlCriteria&);
    const char* golden;
    Cut cut;
    int searches;
    // The requests of the resumed run, when the case pins them.
    std::vector<std::string> resumed;
};

// Gives gtest the case's name to print in failure output, in place of the struct's bytes.
void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

class KillPoints : public ResumeTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillPoints, ResumeEndsInTheUninterruptedBytes) {
    const KillCase& c = GetParam();
    CrawlCriteria criteria = Criteria();
    c.criteria(criteria);
    const std::string golden = Golden(c.golden);
    {
        // This host lives only in the block, so the cut run's reports never mix with the resumed
        // run's.
        RecordingHost host(DbPath());
        ASSERT_TRUE(RunCut(criteria, golden, c.cut, host));
        const bool killed = c.cut.act != Act::Stop;
        // A kill reports nothing; a stop ends in order. Either way the journal stays.
        EXPECT_EQ(host.endReports, killed ? 0 : 1);
        ASSERT_TRUE(FileExists(Journal()));
    }
    // Clearing the site's requests leaves only the resumed run's requests for the check below.
    site_.ClearRequests();
    RecordingHost host(DbPath());
    ResumeCut(golden, std::nullopt, host);
    EXPECT_EQ(Csv(), golden);
    // After a complete resume the journal is gone and the CSV matches the golden file byte for
    // byte.
    EXPECT_FALSE(FileExists(Journal()));
    EXPECT_EQ(host.endReports, 1);
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::RowsWritten);
    EXPECT_FALSE(host.lastEnd.error.has_value());
    // Progress goes on from the search reached: one step per search in all.
    ASSERT_EQ(host.steps.size(), static_cast<std::size_t>(c.searches));
    // The last step reads "6/6" when the table gives six searches.
    EXPECT_EQ(host.steps.back(), std::to_string(c.searches) + "/" + std::to_string(c.searches));
    // Pinned requests show where the resumed run picks up. In between_a_row_and_its_record, it
    // fetches the first result page again and then only /str1002/, not /str1001/. In
    // in_the_last_search, it fetches only /SA27/G003/.
    if (!c.resumed.empty()) {
        EXPECT_EQ(test::RequestedPaths(site_), c.resumed);
    }
    // Each shop must be in the table once, in ID order, even where 1001 came up again in a later
    // search across the cut.
    if (criteria.skipDuplicates) {
        EXPECT_EQ(RawText("SELECT group_concat(ShopID, ',') FROM (SELECT ShopID FROM T00_DATA ORDER BY ID)"),
                  "1001,1002,1007");
    }
}

// two_areas_three_genres: searches 0 (1001, 1002), 1 (1003, 1001), 2 (1004, 1005), 3 (no page),
// 4 (1006), 5 (0 hits). subareas_no_duplicates: searches 0 (1001, 1002), 1 (1001 left out, 1007).
INSTANTIATE_TEST_SUITE_P(Table, KillPoints,
                         ::testing::Values(KillCase{"before_the_first_row",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    {RunPoint::Started, 1, Act::Kill},
                                                    6,
                                                    {"/SA13/G001/RC0101/", "/str1001/", "/str1002/", "/SA13/G002/",
                                                     "/str1003/", "/str1001/", "/SA13/G003/", "/str1004/", "/str1005/",
                                                     "/SA27/G001/RC0101/", "/SA27/G002/", "/str1006/", "/SA27/G003/"}},
                                           KillCase{"between_a_row_and_its_record",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    {RunPoint::RowWritten, 2, Act::Kill},
                                                    6,
                                                    {"/SA13/G001/RC0101/", "/str1002/", "/SA13/G002/", "/str1003/",
                                                     "/str1001/", "/SA13/G003/", "/str1004/", "/str1005/",
                                                     "/SA27/G001/RC0101/", "/SA27/G002/", "/str1006/", "/SA27/G003/"}},
                                           KillCase{"in_the_middle_of_a_rows_write",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::ShopFetch, 3, Act::KillMidRow},
                                                    6,
                                                    {}},
                                           KillCase{"in_the_middle_of_a_record",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::RecordWritten, 4, Act::KillTorn},
                                                    6,
                                                    {}},
                                           KillCase{"during_a_shop_pause",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::ShopPause, 4, Act::Kill},
                                                    6,
                                                    {}},
                                           KillCase{"stop_during_a_shop_pause",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::ShopPause, 4, Act::Stop},
                                                    6,
                                                    {}},
                                           KillCase{"stop_before_a_shop_page",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::ShopFetch, 2, Act::Stop},
                                                    6,
                                                    {}},
                                           KillCase{"stop_after_a_whole_record",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::RecordWritten, 3, Act::Stop},
                                                    6,
                                                    {}},
                                           KillCase{"during_a_result_page",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    {RunPoint::SearchBegun, 3, Act::Kill},
                                                    6,
                                                    {"/SA13/G003/", "/str1004/", "/str1005/", "/SA27/G001/RC0101/",
                                                     "/SA27/G002/", "/str1006/", "/SA27/G003/"}},
                                           KillCase{"during_a_result_pause",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::ResultPause, 2, Act::Kill},
                                                    6,
                                                    {}},
                                           KillCase{"stop_during_a_result_pause",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::ResultPause, 5, Act::Stop},
                                                    6,
                                                    {}},
                                           KillCase{"in_the_last_search",
                                                    TwoAreasThreeGenres,
                                                    "two_areas_three_genres.csv",
                                                    Cut{RunPoint::SearchBegun, 1, Act::Kill, 5},
                                                    6,
                                                    {"/SA27/G003/"}},
                                           KillCase{"duplicate_left_out_across_the_kill",
                                                    TokyoSubAreasWithoutDuplicates,
                                                    "subareas_no_duplicates.csv",
                                                    {RunPoint::RecordWritten, 2, Act::Kill},
                                                    2,
                                                    {"/SA13/A1301/G001/", "/SA13/A1303/G001/", "/str1007/"}},
                                           KillCase{"row_in_the_last_search_with_duplicates",
                                                    TokyoSubAreasWithoutDuplicates,
                                                    "subareas_no_duplicates.csv",
                                                    {RunPoint::RowWritten, 1, Act::Kill, 1},
                                                    2,
                                                    {"/SA13/A1303/G001/", "/str1007/"}},
                                           KillCase{"stop_in_the_last_search_with_duplicates",
                                                    TokyoSubAreasWithoutDuplicates,
                                                    "subareas_no_duplicates.csv",
                                                    Cut{RunPoint::ShopPause, 1, Act::Stop, 1},
                                                    2,
                                                    {}}),
                         [](const ::testing::TestParamInfo<KillCase>& instance) {
                             // Each instance is named after its case. The names keep to letters
                             // and underscores, as gtest requires of parameter names.
                             return std::string(instance.param.name);
                         });

// However many times it is cut, one row further each time, the run ends in the same bytes.
TEST_F(ResumeTest, RepeatedCutsEndInTheUninterruptedBytes) {
    // The first run takes cuts[0]; resumed session n takes cuts[n % 5]. So session 1 stops at the
    // second shop pause, and session 5 kills after the first record again.
    const std::vector<Cut> cuts = {{RunPoint::RecordWritten, 1, Act::Kill},
                                   {RunPoint::ShopPause, 2, Act::Stop},
                                   {RunPoint::ShopFetch, 2, Act::KillMidRow},
                                   {RunPoint::RowWritten, 2, Act::Kill},
                                   {RunPoint::RecordWritten, 1, Act::KillTorn}};
    const struct {
        void (*criteria)(CrawlCriteria&);
        const char* golden;
    } runs[] = {{TwoAreasThreeGenres, "two_areas_three_genres.csv"},
                {TokyoSubAreasWithoutDuplicates, "subareas_no_duplicates.csv"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.golden);
        CrawlCriteria criteria = Criteria();
        run.criteria(criteria);
        const std::string golden = Golden(run.golden);
        int cutsMade = 0;
        {
            RecordingHost host(DbPath());
            cutsMade += RunCut(criteria, golden, cuts[0], host) ? 1 : 0;
        }
        // Sessions go on while a journal remains; the limit of 20 ends the loop if one never goes
        // away. A cut that never comes lets the session run to its end, which removes the journal.
        for (std::size_t session = 1; FileExists(Journal()) && session < 20; ++session) {
            RecordingHost host(DbPath());
            cutsMade += ResumeCut(golden, cuts[session % cuts.size()], host) ? 1 : 0;
        }
        // At least two cuts must actually come, so the test cannot pass just by running straight
        // through.
        EXPECT_GE(cutsMade, 2);
        EXPECT_FALSE(FileExists(Journal()));
        EXPECT_EQ(Csv(), golden);
        if (criteria.skipDuplicates) {
            EXPECT_EQ(RawText("SELECT group_concat(ShopID, ',') FROM (SELECT ShopID FROM T00_DATA ORDER BY ID)"),
                      "1001,1002,1007");
        }
    }
}

TEST_F(ResumeTest, OnlyANormalEndRemovesTheJournal) {
    CrawlCriteria criteria = Criteria();
    // These criteria find nothing; ending with NothingFound still counts as a normal end, and it
    // leaves no journal.
    criteria.checkedAreas = {Area(26, "大阪府")};
    criteria.genreSelection = {5};
    RecordingHost nothing(DbPath());
    Run(nothing, criteria);
    EXPECT_EQ(nothing.lastEnd.outcome, RunOutcome::NothingFound);
    EXPECT_FALSE(FileExists(Journal()));

    // A stopped run keeps it.
    TwoAreasThreeGenres(criteria);
    RecordingHost stopped(DbPath());
    ASSERT_TRUE(
        RunCut(criteria, Golden("two_areas_three_genres.csv"), {RunPoint::RecordWritten, 1, Act::Stop}, stopped));
    EXPECT_TRUE(FileExists(Journal()));
    const std::string journal = ReadFile(Journal());
    // Readable as it stands: the criteria in plain text, one record a line, each line ending in
    // its checksum.
    EXPECT_EQ(journal.rfind("zbgrun\t3\t", 0), 0u) << journal;
    EXPECT_NE(journal.find("\narea\t12\tt:東京都\t"), std::string::npos) << journal;
    EXPECT_NE(journal.find("\nsearch\t0\tt:/SA13/G001/RC0101/\t"), std::string::npos) << journal;
}

// spoil gets the journal path and then the CSV path, and damages one of them. problem is matched
// as a prefix of the refusal message.
struct Refused {
    const char* name;
    std::function<void(const std::string& journal, const std::string& csv)> spoil;
    std::string problem; // the start of the message
};

void PrintTo(const Refused& c, std::ostream* out) {
    *out << c.name;
}

// The first record that starts with from gets to in its place; the checksums follow it.
void Replace(const std::string& path, const std::string& from, const std::string& to) {
    // Only the first match is replaced. The text is then rechained so its checksums agree, and
    // only the intended damage is left to be detected rather than a bad checksum. The assertion
    // returns from this helper only.
    const std::string text = ReadFile(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    test::WriteFile(path, test::RechainJournal(text.substr(0, at) + to + text.substr(at + from.size())));
}

// A record added at the end, with its checksum.
void AppendRecord(const std::string& path, const std::string& record) {
    // The record gets a closing "\t0" field and a newline before the whole text is rechained, so
    // it reaches the loader as a complete line.
    test::WriteFile(path, test::RechainJournal(ReadFile(path) + record + "\t0\n"));
}

class RefusedJournals : public ResumeTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedJournals, AreNotGuessedAndChangeNothing) {
    CrawlCriteria criteria = Criteria();
    TwoAreasThreeGenres(criteria);
    RecordingHost host(DbPath());
    // Every case starts from the same journal: a kill right after the third record.
    ASSERT_TRUE(RunCut(criteria, Golden("two_areas_three_genres.csv"), {RunPoint::RecordWritten, 3, Act::Kill}, host));
    GetParam().spoil(Journal(), OutputPath());
    const std::string csvBefore = Csv();
    // The missing case has no journal to compare; its check is only that none appears.
    const bool hadJournal = FileExists(Journal());
    const std::string journalBefore = hadJournal ? ReadFile(Journal()) : std::string();

    // A refused journal must leave both files exactly as they were found, with nothing guessed or
    // repaired.
    const std::string problem = test::JournalRefusal(OutputPath());
    EXPECT_EQ(problem.rfind(GetParam().problem, 0), 0u) << problem;
    EXPECT_EQ(Csv(), csvBefore);
    EXPECT_EQ(FileExists(Journal()), hadJournal);
    if (hadJournal) {
        EXPECT_EQ(ReadFile(Journal()), journalBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedJournals,
    ::testing::Values(
        Refused{"missing", [](const std::string& j, const std::string&) { RemoveFile(j); },
                "続きから再開できる取得の記録がありません"},
        Refused{"foreign", [](const std::string& j, const std::string&) { test::WriteFile(j, "[Config]\nA=1\n"); },
                "取得の記録ではありません"},
        Refused{"other_version",
                [](const std::string& j, const std::string&) { Replace(j, "zbgrun\t3\t", "zbgrun\t2\t"); },
                "取得の記録の版が違います"},
        Refused{"other_criteria_shape",
                [](const std::string& j, const std::string&) { Replace(j, " start-time\t", " start-time rating\t"); },
                "取得の記録の条件の形式が違います"},
        Refused{"edited_without_its_checksum",
                [](const std::string& j, const std::string&) {
                    const std::string text = ReadFile(j);
                    const std::size_t at = text.find("\nsearch\t0\tt:/SA13/");
                    // 18 is the length of the text found, and the new text has the same length; no
                    // rechaining follows, so only the checksum shows the change.
                    test::WriteFile(j, text.substr(0, at) + "\nsearch\t0\tt:/SA14/" + text.substr(at + 18));
                },
                "取得の記録が壊れています"},
        Refused{"damaged_record",
                [](const std::string& j, const std::string&) { AppendRecord(j, "row\t1x\t0\t1\t0\tt:"); },
                "取得の記録が壊れています"},
        Refused{
            "damaged_criteria",
            [](const std::string& j, const std::string&) { Replace(j, "\nall-areas\t0\t", "\nall-areas\tmaybe\t"); },
            "取得の記録が壊れています"},
        Refused{"searches_not_of_its_criteria",
                [](const std::string& j, const std::string&) {
                    // Dropping genre 5 from the criteria leaves journaled searches that these
                    // criteria would not make. Replace rechains, so the checksums still agree.
                    Replace(j, "genre-selection\tt:1,3,5,", "genre-selection\tt:1,3,");
                },
                "取得の記録が壊れています"},
        Refused{"cut_before_its_progress",
                [](const std::string& j, const std::string&) {
                    const std::string text = ReadFile(j);
                    // Keeps everything up to and including the newline before the begin record, so
                    // the journal ends before any progress.
                    test::WriteFile(j, text.substr(0, text.find("\nbegin\t") + 1));
                },
                "取得の記録が途中で切れています"},
        Refused{"output_shortened",
                [](const std::string&, const std::string& csv) {
                    // The CSV is cut down to its header line, shorter than the length the journal
                    // holds for it.
                    test::WriteFile(csv, std::string(CsvHeader().bytes()) + "\r\n");
                },
                "出力ファイルが前回の取得の後に変更されているため、再開できません。"},
        Refused{"output_row_changed",
                [](const std::string&, const std::string& csv) {
                    std::string text = ReadFile(csv);
                    // Flipping the low bit of the tenth byte from the end keeps the length, so
                    // only a check of the content can catch it.
                    text[text.size() - 10] ^= 1;
                    test::WriteFile(csv, text);
                },
                "出力ファイルが前回の取得の後に変更されているため、再開できません。"}),
    [](const ::testing::TestParamInfo<Refused>& instance) { return std::string(instance.param.name); });

TEST(JournalValues, PathsThatUtf8CannotCarryKeepTheirBytes) {
    test::TempFolder folder;
    const std::string output = folder.File("out.csv");
    CrawlCriteria criteria;
    // A genre path with a byte that is no CP932 character, a keyword with a tab and a backslash.
    criteria.checkedAreas = {{3, "新宿"}};
    criteria.keyword = "a\tb\\c";
    criteria.genreSelection = {0};
    // The explicit length of 6 keeps every byte of the literal in the string.
    criteria.nodes = {{std::string("/G\x82\xA0\xFF/", 6), "焼き鳥"}};
    {
        JournalWriter writer;
        // The journal is written directly, without a crawl; the writer is closed at the end of the
        // block before loading.
        ASSERT_TRUE(writer.Create(output, criteria, "http://127.0.0.1:9"));
        ASSERT_TRUE(writer.Started(std::string(10, 'x')));
    }
    // The output gets the same ten bytes that were given to Started, so it agrees with the
    // journaled csvLength of 10 and is not refused as changed.
    test::WriteFile(output, std::string(10, 'x'));
    const std::optional<ResumeState> state = test::LoadedJournal(output);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->criteria.checkedAreas.at(0).caption, criteria.checkedAreas[0].caption);
    EXPECT_EQ(state->criteria.keyword, criteria.keyword);
    EXPECT_EQ(state->criteria.nodes.at(0).dishId, criteria.nodes[0].dishId);
    EXPECT_EQ(state->criteria.nodes.at(0).caption, criteria.nodes[0].caption);
    EXPECT_EQ(state->baseUrl, "http://127.0.0.1:9");
    EXPECT_EQ(state->csvLength, 10u);
    EXPECT_EQ(state->searchCount, 1);
}

} // namespace
} // namespace zbg
