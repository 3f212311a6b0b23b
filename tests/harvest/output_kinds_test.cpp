// A run over the local site in each kind of output: the Shift-JIS CSV as ever, the UTF-8 CSV the
// same rows in UTF-8, and the workbook written from a working file at every end of the run, cut and
// resumed at any moment into the bytes of an uninterrupted run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"
#include "crawl_fixture.h"
#include "harvest/journal.h"
#include "journal_load.h"
#include "xlsx_reader.h"

namespace zbg {
namespace {

using test::FunctionProbe;
using test::ReadFile;
using test::RecordingHost;
using test::TwoAreasThreeGenres;

constexpr std::time_t kStart = 1'700'000'000;
const std::string kBom = "\xEF\xBB\xBF";
const char* const kGolden = "two_areas_three_genres.csv";

// The values of a CSV line as the file quotes them: each in quotes, a quote doubled, each followed
// by a comma.
std::vector<std::string> Values(std::string_view line) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at < line.size()) {
        EXPECT_EQ(line[at], '"') << line;
        std::string value;
        for (++at; at < line.size(); ++at) {
            if (line[at] == '"' && at + 1 < line.size() && line[at + 1] == '"') {
                value += '"';
                ++at;
            } else if (line[at] == '"') {
                break;
            } else {
                value += line[at];
            }
        }
        values.push_back(std::move(value));
        at += 2; // the closing quote and its comma
    }
    return values;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    SplitText(text, "\r\n", lines);
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

class OutputKindsTest : public test::CrawlTest {
protected:
    std::string Book() const { return Folder() + "out.xlsx"; }
    std::string Rows() const { return RowsFilePath(Book(), OutputKind::Xlsx); }
    std::string Journal() const { return JournalPath(Book()); }

    CrawlCriteria Criteria(OutputKind kind) const {
        CrawlCriteria criteria = CrawlTest::Criteria();
        TwoAreasThreeGenres(criteria);
        criteria.outputKind = kind;
        if (kind == OutputKind::Xlsx) {
            criteria.outputPath = Book();
        }
        return criteria;
    }

    CrawlSettings Fixed() const {
        CrawlSettings settings = Settings();
        settings.startTime = kStart;
        return settings;
    }

    // The workbook of an uninterrupted run; nothing of the run is left beside it.
    std::string CleanWorkbook() {
        RemoveFile(Book());
        RawExec("DELETE FROM T00_DATA");
        RecordingHost host(DbPath());
        Run(host, Criteria(OutputKind::Xlsx), Fixed());
        EXPECT_EQ(host.lastEnd.outcome, RunOutcome::RowsWritten);
        EXPECT_FALSE(host.lastEnd.error.has_value());
        EXPECT_TRUE(host.lastEnd.outputWritten);
        EXPECT_FALSE(FileExists(Journal()));
        EXPECT_FALSE(FileExists(Rows()));
        const std::string book = ReadFile(Book());
        EXPECT_TRUE(book.starts_with("PK\x03\x04")) << "no workbook";
        RemoveFile(Book());
        return book;
    }

    // A fresh workbook run in a child process, killed at the nth time it reaches point.
    bool KilledAt(RunPoint point, int occurrence, std::optional<ResumeState> resume = std::nullopt) {
        int seen = 0;
        const CrawlCriteria criteria = resume ? resume->criteria : Criteria(OutputKind::Xlsx);
        return RunInChild(criteria, Fixed(), std::move(resume),
                          [&](RunPoint at, int) { return at == point && ++seen == occurrence; })
            .killed;
    }

    // The journaled run resumed to its end.
    RunEnd Resume() {
        std::optional<ResumeState> state = test::LoadedJournal(Book());
        EXPECT_TRUE(state.has_value());
        if (!state) {
            return {};
        }
        EXPECT_EQ(state->criteria.outputKind, OutputKind::Xlsx);
        RecordingHost host(DbPath());
        const CrawlCriteria criteria = state->criteria;
        // The start time comes from the journal.
        Run(host, criteria, Settings(), std::move(state));
        return host.lastEnd;
    }

    // The rows of the golden file, as the workbook's cells hold them: UTF-8.
    std::vector<std::vector<std::string>> GoldenCells(std::size_t rows) const {
        std::vector<std::vector<std::string>> cells;
        for (const std::string& line : Lines(ToUtf8(Cp932::FromBytes(Golden(kGolden))))) {
            if (cells.size() == rows) {
                break;
            }
            cells.push_back(Values(line));
        }
        return cells;
    }

    static std::vector<std::vector<std::string>> BookCells(const std::string& path) {
        const test::XlsxBook book = test::ReadXlsx(path);
        std::vector<std::vector<std::string>> cells;
        for (const auto& [place, text] : book.cells) {
            if (static_cast<std::size_t>(place.first) >= cells.size()) {
                cells.resize(static_cast<std::size_t>(place.first) + 1);
            }
            auto& row = cells[static_cast<std::size_t>(place.first)];
            if (static_cast<std::size_t>(place.second) >= row.size()) {
                row.resize(static_cast<std::size_t>(place.second) + 1);
            }
            row[static_cast<std::size_t>(place.second)] = text;
        }
        return cells;
    }
};

TEST_F(OutputKindsTest, EachKindHoldsTheSameRows) {
    const std::string golden = Golden(kGolden);
    {
        RecordingHost host(DbPath());
        Run(host, Criteria(OutputKind::Sjis));
        EXPECT_EQ(host.lastEnd.outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(Csv(), golden);
    }
    RemoveFile(OutputPath());
    RawExec("DELETE FROM T00_DATA");
    {
        RecordingHost host(DbPath());
        Run(host, Criteria(OutputKind::Utf8));
        EXPECT_EQ(host.lastEnd.outcome, RunOutcome::RowsWritten);
        const std::string utf8 = Csv();
        ASSERT_TRUE(utf8.starts_with(kBom));
        EXPECT_EQ(utf8.substr(kBom.size()), ToUtf8(Cp932::FromBytes(golden)));
        const std::vector<std::string> lines = Lines(utf8.substr(kBom.size()));
        const std::vector<std::string> sjisLines = Lines(golden);
        ASSERT_EQ(lines.size(), sjisLines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> values = Values(lines[i]);
            const std::vector<std::string> sjis = Values(sjisLines[i]);
            ASSERT_EQ(values.size(), sjis.size());
            for (std::size_t v = 0; v < values.size(); ++v) {
                EXPECT_EQ(ToCp932(values[v]).bytes(), sjis[v]) << i << "," << v;
            }
        }
    }
    {
        const std::string book = CleanWorkbook();
        test::WriteFile(Book(), book);
        EXPECT_EQ(BookCells(Book()), GoldenCells(Lines(golden).size()));
        EXPECT_EQ(test::ReadXlsx(Book()).created, "2023-11-14T22:13:20Z");
    }
}

// Names and intros with characters CP932 lacks: the Shift-JIS file writes "?" for them as ever,
// the UTF-8 file and the workbook hold them as the site sent them.
TEST_F(OutputKindsTest, TheUtf8KindsKeepTheCharactersShiftJisLacks) {
    const std::string name = "炭火焼 鳥よし";
    const std::string intro = "炭火で焼く";
    const std::string newName = "𠮷野 炭火焼 ✨";
    const std::string newIntro = "Café 🍜 〜 炭火で焼く";
    for (const auto& [path, fixture] : test::RunRoutes()) {
        const std::string page = ReadFile(test::TestSite::DefaultDataDir() + "/" + fixture);
        site_.ServeBody(path, ReplaceAll(ReplaceAll(page, name, newName), intro, newIntro));
    }
    const std::string golden = ToUtf8(Cp932::FromBytes(Golden(kGolden)));
    ASSERT_NE(golden.find(name), std::string::npos);
    ASSERT_NE(golden.find(intro), std::string::npos);
    const std::string expected = ReplaceAll(ReplaceAll(golden, name, newName), intro, newIntro);

    RecordingHost sjisHost(DbPath());
    Run(sjisHost, Criteria(OutputKind::Sjis));
    const std::string sjis = Csv();
    EXPECT_EQ(sjis, ToCp932(expected).bytes());
    EXPECT_NE(sjis.find(ToCp932("?野 炭火焼 ?").bytes()), std::string::npos);
    EXPECT_NE(sjis.find(ToCp932("Caf? ? ").bytes()), std::string::npos);
    RemoveFile(OutputPath());
    RawExec("DELETE FROM T00_DATA");

    RecordingHost utf8Host(DbPath());
    Run(utf8Host, Criteria(OutputKind::Utf8));
    EXPECT_EQ(Csv(), kBom + expected);
    EXPECT_EQ(ToCp932(Csv().substr(kBom.size())).bytes(), sjis);

    const std::string book = CleanWorkbook();
    test::WriteFile(Book(), book);
    std::vector<std::vector<std::string>> cells;
    for (const std::string& line : Lines(expected)) {
        cells.push_back(Values(line));
    }
    EXPECT_EQ(BookCells(Book()), cells);
}

// The same rows and start time give the same bytes, however the run was cut and resumed.
struct BookKill {
    const char* name;
    RunPoint point;
    int occurrence;
};

void PrintTo(const BookKill& c, std::ostream* out) {
    *out << c.name;
}

class WorkbookKills : public OutputKindsTest, public ::testing::WithParamInterface<BookKill> {};

TEST_P(WorkbookKills, ResumeEndsInTheUninterruptedWorkbook) {
    const std::string clean = CleanWorkbook();
    ASSERT_FALSE(clean.empty());
    RawExec("DELETE FROM T00_DATA");
    test::WriteFile(Book(), "the user's old file");
    ASSERT_TRUE(KilledAt(GetParam().point, GetParam().occurrence));
    ASSERT_TRUE(FileExists(Journal()));
    const RunEnd end = Resume();
    EXPECT_EQ(end.outcome, RunOutcome::RowsWritten) << (end.error ? end.error->text : "");
    EXPECT_TRUE(ReadFile(Book()) == clean) << "the workbook differs from an uninterrupted run's";
    EXPECT_FALSE(FileExists(Journal()));
    EXPECT_FALSE(FileExists(Rows()));
}

INSTANTIATE_TEST_SUITE_P(Table, WorkbookKills,
                         ::testing::Values(BookKill{"before_the_first_row", RunPoint::Started, 1},
                                           BookKill{"between_a_row_and_its_record", RunPoint::RowWritten, 2},
                                           BookKill{"after_a_record", RunPoint::RecordWritten, 4},
                                           BookKill{"during_a_result_pause", RunPoint::ResultPause, 3},
                                           BookKill{"workbook_journaled_not_in_place", RunPoint::WorkbookJournaled, 1},
                                           BookKill{"workbook_in_place_not_journaled", RunPoint::WorkbookReplaced, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// A kill between "written" and "in place" of a resume's workbook, after an earlier one was put in
// place: the next resume still takes the output, and ends in the same bytes.
TEST_F(OutputKindsTest, AKillAroundASecondWorkbooksRename) {
    const std::string clean = CleanWorkbook();
    RawExec("DELETE FROM T00_DATA");
    FunctionProbe stopper([this](RunPoint point, int) {
        if (point == RunPoint::RecordWritten && worker_ != nullptr) {
            worker_->RequestStop();
        }
    });
    CrawlSettings settings = Fixed();
    settings.probe = &stopper;
    RecordingHost stopped(DbPath());
    Run(stopped, Criteria(OutputKind::Xlsx), settings);
    ASSERT_EQ(stopped.lastEnd.outcome, RunOutcome::Stopped);
    ASSERT_TRUE(FileExists(Book()));
    for (const RunPoint point : {RunPoint::WorkbookJournaled, RunPoint::WorkbookReplaced}) {
        std::optional<ResumeState> state = test::LoadedJournal(Book());
        ASSERT_TRUE(state.has_value());
        ASSERT_TRUE(state->workbookPlaced.has_value());
        ASSERT_TRUE(KilledAt(point, 1, std::move(state)));
    }
    const RunEnd resumed = Resume();
    EXPECT_EQ(resumed.outcome, RunOutcome::RowsWritten) << (resumed.error ? resumed.error->text : "");
    EXPECT_TRUE(ReadFile(Book()) == clean) << "the workbook differs from an uninterrupted run's";
}

// A stop ends the run with a workbook of the rows so far; edited before the resume, it is refused
// and left as it was.
TEST_F(OutputKindsTest, AStoppedRunsWorkbookHoldsItsRowsAndAnEditedOneIsRefused) {
    FunctionProbe stopper([this, seen = 0](RunPoint point, int) mutable {
        if (point == RunPoint::RecordWritten && ++seen == 3 && worker_ != nullptr) {
            worker_->RequestStop();
        }
    });
    CrawlSettings settings = Fixed();
    settings.probe = &stopper;
    test::WriteFile(Book(), "the user's old file");
    RecordingHost host(DbPath());
    Run(host, Criteria(OutputKind::Xlsx), settings);
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::Stopped);
    EXPECT_TRUE(host.lastEnd.outputWritten);
    EXPECT_EQ(BookCells(Book()), GoldenCells(4)); // the header and three rows
    EXPECT_TRUE(FileExists(Journal()));
    EXPECT_TRUE(FileExists(Rows()));

    std::string edited = ReadFile(Book());
    edited[edited.size() / 2] ^= 0x01;
    test::WriteFile(Book(), edited);
    EXPECT_EQ(test::JournalRefusal(Book()), messages::kOutputChanged);
    EXPECT_TRUE(ReadFile(Book()) == edited);
}

// Until its first workbook a run leaves the file of that name as it was.
TEST_F(OutputKindsTest, AnExistingFileStaysUntilTheFirstWorkbook) {
    test::WriteFile(Book(), "the user's old file");
    ASSERT_TRUE(KilledAt(RunPoint::RecordWritten, 5));
    EXPECT_EQ(ReadFile(Book()), "the user's old file");
    ASSERT_TRUE(KilledAt(RunPoint::WorkbookJournaled, 1, test::LoadedJournal(Book())));
    EXPECT_EQ(ReadFile(Book()), "the user's old file");
    const RunEnd resumed = Resume();
    EXPECT_EQ(resumed.outcome, RunOutcome::RowsWritten) << (resumed.error ? resumed.error->text : "");
    EXPECT_EQ(BookCells(Book()), GoldenCells(100));
}

// A missed page: the workbook holds the rows so far; the resume puts its row in place in the
// working file, and a kill at any moment of that merge still ends in the uninterrupted workbook.
TEST_F(OutputKindsTest, AMissedRowGoesInPlaceThroughTheWorkingFilesMerge) {
    const std::string clean = CleanWorkbook();
    const std::size_t rows = GoldenCells(100).size();
    for (const RunPoint point :
         {RunPoint::MergeTempWritten, RunPoint::MergeTempSynced, RunPoint::MergeJournaled, RunPoint::MergeRenamed}) {
        SCOPED_TRACE(static_cast<int>(point));
        test::Reply refused;
        refused.status = 403;
        refused.body = "<html>busy</html>";
        site_.Serve("/str1002/", refused);
        RawExec("DELETE FROM T00_DATA");
        {
            RecordingHost host(DbPath());
            Run(host, Criteria(OutputKind::Xlsx), Fixed());
            ASSERT_EQ(host.lastEnd.outcome, RunOutcome::MissedPages);
            EXPECT_EQ(BookCells(Book()).size(), rows - 1);
        }
        test::ServeRunSite(site_);
        ASSERT_TRUE(KilledAt(point, 1, test::LoadedJournal(Book())));
        const RunEnd end = Resume();
        EXPECT_EQ(end.outcome, RunOutcome::RowsWritten) << (end.error ? end.error->text : "");
        EXPECT_TRUE(ReadFile(Book()) == clean) << "the workbook differs from an uninterrupted run's";
        EXPECT_FALSE(FileExists(Journal()));
        EXPECT_FALSE(FileExists(Rows()));
    }
}

// A missing output the set-up made is no workbook: a run that ends before its first one leaves
// no empty file of that name.
TEST_F(OutputKindsTest, AnOutputTheSetUpMadeGoesWhenNoWorkbookCame) {
    test::Reply refused;
    refused.status = 403;
    refused.body = "<html>busy</html>";
    // Three result pages in a row: the run ends before any page was read.
    for (const std::string path : {"/SA13/G001/RC0101/", "/SA13/G002/", "/SA13/G003/"}) {
        site_.Serve(path, refused);
    }
    CrawlSettings settings = Fixed();
    settings.outputMadeBySetup = true;
    test::WriteFile(Book(), "");
    RecordingHost host(DbPath());
    Run(host, Criteria(OutputKind::Xlsx), settings);
    EXPECT_EQ(host.lastEnd.outcome, RunOutcome::SiteRefusing);
    EXPECT_FALSE(host.lastEnd.outputWritten);
    EXPECT_FALSE(FileExists(Book()));
    // The journal stays for a resume, which writes the first workbook.
    EXPECT_TRUE(FileExists(Journal()));
}

} // namespace
} // namespace zbg
