// The journal of a run of each kind: the kind and the start time read back, a workbook run's rows
// are vouched for in its working file, and its output is checked against the workbooks it wrote.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "harvest/journal.h"
#include "journal_load.h"
#include "temp_folder.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::WriteFile;

const std::string kSite = "http://127.0.0.1:8080/";
// The start time handed to Create; it must come back from a load and appear in a start-time
// record.
constexpr std::int64_t kStart = 1700000000;

// The header and one row that StartRun puts in the rows file and also hands to the journal, so the
// two agree.
const std::string kHeader = "\"店舗名\",\"住所\"\r\n";
const std::string kRow = "\"店\",\"東京\"\r\n";

// Minimal criteria with one checked area and every genre, varied only by output kind.
CrawlCriteria Criteria(OutputKind kind) {
    CrawlCriteria c;
    c.areaBoxIndex = 0;
    c.checkedAreas = {{12, "東京都"}};
    c.allGenres = true;
    c.outputKind = kind;
    return c;
}

// A workbook as the journal records it: its byte length and CRC-32C.
WorkbookFile Book(const std::string& bytes) {
    return {bytes.size(), Crc32c(bytes)};
}

class JournalKindTest : public ::testing::Test {
protected:
    // Workbook runs write out.xlsx and both CSV kinds write out.csv, so Sjis and Utf8 share one
    // path.
    std::string Out(OutputKind kind) const { return folder_.File(kind == OutputKind::Xlsx ? "out.xlsx" : "out.csv"); }

    // A run of the kind that wrote its header and one row into its rows file.
    void StartRun(JournalWriter& journal, OutputKind kind) {
        // The order matters. Create comes first, then SearchBegun. The header and row go on disk
        // before Started and RowWritten vouch for them. RowsFilePath sends a workbook run's rows
        // to its working file and a CSV run's to the output itself.
        const std::string out = Out(kind);
        ASSERT_TRUE(journal.Create(out, Criteria(kind), kSite, kStart));
        ASSERT_TRUE(journal.SearchBegun(0, "/A1301/lst/"));
        WriteFile(RowsFilePath(out, kind), kHeader + kRow);
        ASSERT_TRUE(journal.Started(kHeader));
        ASSERT_TRUE(journal.RowWritten(0, 0, kRow, ""));
    }

    test::TempFolder folder_;
};

TEST_F(JournalKindTest, TheKindAndTheStartTimeReadBack) {
    for (const OutputKind kind : {OutputKind::Sjis, OutputKind::Utf8, OutputKind::Xlsx}) {
        SCOPED_TRACE(std::string(KindName(kind)));
        // Sjis and Utf8 share out.csv, so the previous kind's journal is removed first; Create
        // refuses anything already at its path.
        std::filesystem::remove(JournalPath(Out(kind)));
        JournalWriter journal;
        StartRun(journal, kind);
        EXPECT_TRUE(journal.RowsFileSound());
        journal.Close();
        const std::optional<ResumeState> state = test::LoadedJournal(Out(kind));
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->criteria.outputKind, kind);
        EXPECT_EQ(state->startTime, kStart);
        EXPECT_EQ(state->rows.size(), 1u);
        // Every line is a tab-separated record followed by a tab and its checksum, hence the "\n"
        // before and the "\t" after the searched text.
        const std::string journalText = ReadFile(JournalPath(Out(kind)));
        EXPECT_NE(journalText.find("\nkind\t" + std::string(KindName(kind)) + "\t"), std::string::npos);
        EXPECT_NE(journalText.find("\nstart-time\t1700000000\t"), std::string::npos);
    }
}

// A workbook run's rows lie in its working file: the output itself is not them, and an edited
// working file is an edited output.
TEST_F(JournalKindTest, AWorkbookRunsRowsAreVouchedForInItsWorkingFile) {
    const std::string out = Out(OutputKind::Xlsx);
    EXPECT_EQ(RowsFilePath(out, OutputKind::Xlsx), out + ".zbgrows");
    EXPECT_EQ(RowsFilePath(out, OutputKind::Utf8), out);
    JournalWriter journal;
    StartRun(journal, OutputKind::Xlsx);
    journal.Close();
    // No workbook was written, so nothing exists at the output path. The journal still loads,
    // because the rows it vouches for are in the .zbgrows file.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(test::LoadedJournal(out).has_value());

    // 東京 and 大阪 are the same number of UTF-8 bytes, so the edited working file keeps its length
    // and differs only in content.
    WriteFile(out + ".zbgrows", kHeader + "\"店\",\"大阪\"\r\n");
    EXPECT_EQ(test::JournalRefusal(out), messages::kOutputChanged);
}

TEST_F(JournalKindTest, ACsvRunTakesNoWorkbookRecord) {
    JournalWriter journal;
    StartRun(journal, OutputKind::Utf8);
    // A CSV run has no workbook, so a workbook record is refused.
    EXPECT_FALSE(journal.WorkbookWritten(Book("PK")));
}

// What the journal says of the workbooks, and the output found at a resume.
struct BookCase {
    const char* name;
    std::vector<std::pair<char, std::string>> records; // 'w': written, 'p': in place
    std::optional<std::string> output;                 // none: no file there
    bool accepted;
};

void PrintTo(const BookCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture's temporary folder combined with a BookCase parameter.
class WorkbookRecords : public JournalKindTest, public ::testing::WithParamInterface<BookCase> {};

TEST_P(WorkbookRecords, TheOutputIsTheWorkbookInPlace) {
    const std::string out = Out(OutputKind::Xlsx);
    {
        JournalWriter journal;
        StartRun(journal, OutputKind::Xlsx);
        for (const auto& [what, bytes] : GetParam().records) {
            ASSERT_TRUE(what == 'w' ? journal.WorkbookWritten(Book(bytes)) : journal.WorkbookPlaced(Book(bytes)));
        }
    }
    if (GetParam().output) {
        WriteFile(out, *GetParam().output);
    }
    // Loading must leave the journal and the output byte for byte as they were, whether it accepts
    // or refuses.
    const std::string journalBefore = ReadFile(JournalPath(out));

    const Result<ResumeState> loaded = LoadJournal(out);
    if (GetParam().accepted) {
        EXPECT_TRUE(loaded) << loaded.error().text;
    } else {
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), (Error{ErrorKind::JournalRefused, std::string(messages::kOutputChanged)}));
    }
    EXPECT_EQ(ReadFile(JournalPath(out)), journalBefore);
    if (GetParam().output) {
        EXPECT_EQ(ReadFile(out), *GetParam().output);
    }
}

// With nothing placed, any output or none is accepted. Once a workbook is placed, the output must
// match it in length and CRC, or match a workbook written after it (either PK-B or PK-C after
// PK-A). A second placement moves the mark, so the older PK-A is then refused.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookRecords,
    ::testing::Values(
        BookCase{"never_written_any_output", {}, "the user's own file", true},
        BookCase{"never_written_no_output", {}, std::nullopt, true},
        BookCase{"written_never_placed_old_file_there", {{'w', "PK-A"}}, "the user's own file", true},
        BookCase{"written_never_placed_renamed", {{'w', "PK-A"}}, "PK-A", true},
        BookCase{"in_place_and_equal", {{'w', "PK-A"}, {'p', "PK-A"}}, "PK-A", true},
        BookCase{"in_place_and_edited", {{'w', "PK-A"}, {'p', "PK-A"}}, "PK-a", false},
        BookCase{"in_place_and_longer", {{'w', "PK-A"}, {'p', "PK-A"}}, "PK-A ", false},
        BookCase{"in_place_and_gone", {{'w', "PK-A"}, {'p', "PK-A"}}, std::nullopt, false},
        BookCase{"later_written_renamed", {{'w', "PK-A"}, {'p', "PK-A"}, {'w', "PK-B"}}, "PK-B", true},
        BookCase{"later_written_not_renamed", {{'w', "PK-A"}, {'p', "PK-A"}, {'w', "PK-B"}}, "PK-A", true},
        BookCase{"two_written_after_the_placed_one",
                 {{'w', "PK-A"}, {'p', "PK-A"}, {'w', "PK-B"}, {'w', "PK-C"}},
                 "PK-B",
                 true},
        BookCase{"later_written_other_there", {{'w', "PK-A"}, {'p', "PK-A"}, {'w', "PK-B"}}, "PK-edited", false},
        BookCase{"placed_again", {{'w', "PK-A"}, {'p', "PK-A"}, {'w', "PK-B"}, {'p', "PK-B"}}, "PK-A", false}),
    [](const auto& param) { return std::string(param.param.name); });

// "In place" names the workbook journaled as written last, nothing else.
TEST_F(JournalKindTest, OnlyTheWorkbookWrittenLastGoesInPlace) {
    JournalWriter journal;
    StartRun(journal, OutputKind::Xlsx);
    // No workbook has been written yet, so there is nothing to place.
    EXPECT_FALSE(journal.WorkbookPlaced(Book("PK-A")));
    JournalWriter again;
    std::filesystem::remove(JournalPath(Out(OutputKind::Xlsx)));
    StartRun(again, OutputKind::Xlsx);
    // PK-B has PK-A's length but not its CRC, so placing it after PK-A was written is refused.
    ASSERT_TRUE(again.WorkbookWritten(Book("PK-A")));
    EXPECT_FALSE(again.WorkbookPlaced(Book("PK-B")));
}

} // namespace
} // namespace zbg
