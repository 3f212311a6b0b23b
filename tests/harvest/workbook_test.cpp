/*
 * Tests WriteWorkbook, which reads a plain-rows working file and writes an .xlsx workbook at
 * outputPath. Each test writes the rows file into a temporary folder, runs a WorkbookJob, and
 * checks the result by reading the workbook back through the test xlsx reader or as raw bytes. The
 * cases cover cell values, the sheet's layout, column widths, repeatable bytes from job.created,
 * the refusal of malformed or non-regular working files, the beforeReplace hook, a link at the
 * output, and failed writes. Every refusal also checks that the old output keeps its bytes and
 * that the writer leaves no new entries in the folder.
 */
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "file_size_limit.h"
#include "harvest/journal.h"
#include "harvest/plain_rows.h"
#include "harvest/workbook.h"
#include "plain_rows_file.h"
#include "temp_folder.h"
#include "xlsx_reader.h"

namespace zbg {
namespace {

using test::PlainFile;
using test::ReadFile;
using test::WriteFile;

// 2026-03-01T09:30:00Z
constexpr std::time_t kStart = 1772357400;

// Builds the long values that the limit cases need. Repeat("あ", 3) is 9 bytes, because each あ
// takes 3 bytes in UTF-8.
std::string Repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// The names in a folder, to see that nothing of the writer's is left.
std::set<std::string> Entries(const std::string& folder) {
    // Lists only the direct children of the folder. Any temporary file or folder the writer leaves
    // behind shows up as an extra name, so the set comparisons fail.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class WorkbookTest : public ::testing::Test {
protected:
    std::string Rows() const { return folder_.File("rows.csv"); }
    std::string Output() const { return folder_.File("shops.xlsx"); }

    // Rewrites rows.csv and runs one job with no beforeReplace hook. Because created defaults to
    // kStart, two calls with the same text can be compared byte for byte.
    Result<WorkbookFile> Write(const std::string& rowsText, std::time_t created = kStart) {
        WriteFile(Rows(), rowsText);
        WorkbookJob job;
        job.rowsPath = Rows();
        job.outputPath = Output();
        job.created = created;
        return WriteWorkbook(job);
    }

    test::TempFolder folder_;
};

TEST_F(WorkbookTest, EveryValueReadsBackAsTextFromItsCell) {
    // The limit counts UTF-16 units, not bytes. Each あ is one unit, so a 40000-character value is
    // cut to kWorkbookCellLimit of them. A 4-byte emoji is two units: after limit−1 letters it
    // would reach limit+1, so it is dropped whole, while after limit−2 letters it fits exactly.
    const std::string cut = Repeat("あ", kWorkbookCellLimit);
    const struct {
        const char* name;
        std::string value;
        std::string expected; // "" for no cell
    } cases[] = {
        {"Japanese", "東京都千代田区丸の内１－１－１", "東京都千代田区丸の内１－１－１"},
        {"formula =", "=1+1", "=1+1"},
        {"formula @", "@x", "@x"},
        {"formula +", "+81 3-1234-5678", "+81 3-1234-5678"},
        {"formula -", "-5", "-5"},
        {"leading TAB", "\tx", "\tx"},
        {"TAB inside", "a\tb", "a\tb"},
        {"lone minus", "-", "-"},
        {"Latin", "Café", "Café"},
        {"outside the BMP", "🍜", "🍜"},
        {"ideograph outside the BMP", "𠮷野家", "𠮷野家"},
        {"wave dash", "〜", "〜"},
        {"question mark", "?", "?"},
        {"full-width digits", "１２", "１２"},
        {"leading zeros", "0012", "0012"},
        {"empty", "", ""},
        {"quotes", "say \"hi\"", "say \"hi\""},
        {"spaces at both ends", "  x  ", "  x  "},
        {"markup", "<b>&amp;</b>", "<b>&amp;</b>"},
        {"line feed", "a\nb", "a\nb"},
        {"carriage return", "a\rb", "a\rb"},
        {"control characters", "a\x01z\x1f", "a\x01z\x1f"},
        {"an escape's look", "_x0041_ and _X004a_", "_x0041_ and _X004a_"},
        {"U+FFFF", "a\xef\xbf\xbf", "a\xef\xbf\xbf"},
        {"malformed bytes", "bad\xff\xfe.", "bad??."},
        {"cut sequence", "x\xe3\x81", "x??"},
        {"over the limit", Repeat("あ", 40000), cut},
        {"4-byte character across the limit", Repeat("a", kWorkbookCellLimit - 1) + "🍜b",
         Repeat("a", kWorkbookCellLimit - 1)},
        {"4-byte character up to the limit", Repeat("a", kWorkbookCellLimit - 2) + "🍜b",
         Repeat("a", kWorkbookCellLimit - 2) + "🍜"},
    };
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Case i goes in data row i+1, because row 0 is the header. Its column is i %
        // kShopColumnCount, and every other cell holds "x", so a value that spills or shifts would
        // disturb a neighbour.
        std::vector<std::string> row(kShopColumnCount, "x");
        row[i % kShopColumnCount] = cases[i].value;
        rows.push_back(row);
    }
    ASSERT_TRUE(Write(PlainFile(rows)));

    const test::XlsxBook book = test::ReadXlsx(Output());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::pair<int, int> at{static_cast<int>(i + 1), static_cast<int>(i % kShopColumnCount)};
        const auto cell = book.cells.find(at);
        // An empty value writes no cell at all, rather than an empty string cell.
        if (cases[i].expected.empty()) {
            EXPECT_EQ(cell, book.cells.end()) << cases[i].name;
        } else {
            ASSERT_NE(cell, book.cells.end()) << cases[i].name;
            EXPECT_EQ(cell->second, cases[i].expected) << cases[i].name;
        }
        // The next column of the same row must still read "x". This shows that control characters
        // or tabs did not split the value into a second cell.
        EXPECT_EQ(book.cells.at({static_cast<int>(i + 1), static_cast<int>((i + 1) % kShopColumnCount)}), "x");
    }
    // The count is one header row plus one row per case, each full width, minus the single cell
    // that the empty case leaves out.
    EXPECT_EQ(book.cells.size(), (std::size(cases) + 1) * kShopColumnCount - 1);
}

TEST_F(WorkbookTest, OneSheetWithABoldFrozenFilteredHeaderRow) {
    ASSERT_TRUE(Write(PlainFile({{"1", "一"}, {"2", "二"}, {"3", "三"}})));

    const test::XlsxBook book = test::ReadXlsx(Output());
    EXPECT_EQ(book.sheetNames, std::vector<std::string>{"店舗情報"});
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        const std::pair<int, int> at{0, static_cast<int>(column)};
        EXPECT_EQ(book.cells.at(at), PlainHeaderNames()[column]);
        EXPECT_EQ(book.boldCells.count(at), 1U) << column;
    }
    EXPECT_EQ(book.cells.at({0, 0}), "店ID");
    EXPECT_EQ(book.cells.at({0, 45}), "詳細ページURL");
    EXPECT_EQ(book.boldCells.size(), kShopColumnCount);
    EXPECT_EQ(book.paneState, "frozen");
    EXPECT_EQ(book.paneRows, 1);
    // AT is the 46th column letter. Row 4 is the last of the three data rows under the header.
    EXPECT_EQ(book.autoFilter, "A1:AT4");
    EXPECT_EQ(book.cells.at({3, 1}), "三");
}

// The header row counts toward each column's width. Column 36 has an empty value but gets 30 from
// its header's 15 wide characters. Column 26's value "禁煙" gives 4, but its header gives 10.
TEST_F(WorkbookTest, ColumnWidthsCountWideCharactersTwiceWithinEightToSixty) {
    const struct {
        std::size_t column;
        std::vector<std::string> values; // one a row
        std::size_t width;
    } cases[] = {
        {1, {"abc", ""}, 8},                           // short: the least
        {2, {"abcdefghij", Repeat("z", 20), "x"}, 20}, // the longest value
        {3, {"あいうえおかきくけこ"}, 20},             // wide: 2 each
        {4, {"１２３４５６７８９"}, 18},               // fullwidth: 2 each
        {5, {"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾ"}, 14},                   // halfwidth kana: 1 each
        {6, {Repeat("🍜", 6) + "Café"}, 16},            // emoji wide, é narrow
        {7, {Repeat("x", 100)}, 60},                   // the most
        {36, {""}, 30},                                // the header's 15 wide characters
        {16, {Repeat("あ", 40000)}, 60},               // cut, then the most
        {26, {"禁煙"}, 10},                            // the header "禁煙・喫煙": 10
    };
    // Three rows are enough because column 2's case has the most values, three. Cells no case sets
    // stay empty.
    std::vector<std::vector<std::string>> rows(3, std::vector<std::string>(kShopColumnCount));
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            rows[i][c.column] = c.values[i];
        }
    }
    ASSERT_TRUE(Write(PlainFile(rows)));

    const test::XlsxBook book = test::ReadXlsx(Output());
    ASSERT_EQ(book.widths.size(), kShopColumnCount);
    for (const auto& c : cases) {
        // The file's width adds the cell's padding, less than one character.
        const double width = book.widths.at(static_cast<int>(c.column));
        // Each width must lie in [w, w+1): the counted width plus a padding of less than one
        // character.
        EXPECT_GE(width, static_cast<double>(c.width)) << c.column;
        EXPECT_LT(width, static_cast<double>(c.width + 1)) << c.column;
    }
}

TEST_F(WorkbookTest, TheSameRowsAndStartGiveTheSameBytesDatedByTheStart) {
    const std::string rows = PlainFile({{"0012", "店", "=A1"}, {"0013", "🍜"}});
    const Result<WorkbookFile> first = Write(rows);
    ASSERT_TRUE(first);
    const std::string bytes = ReadFile(Output());
    EXPECT_EQ(first->length, bytes.size());
    // The returned length and crc describe the bytes actually on disk, with the checksum computed
    // by Crc32c.
    EXPECT_EQ(first->crc, Crc32c(bytes));

    // A second workbook from the same file at another moment of the wall clock.
    sleep(1);
    const Result<WorkbookFile> second = Write(rows);
    ASSERT_TRUE(second);
    EXPECT_EQ(ReadFile(Output()), bytes);
    EXPECT_EQ(second->crc, first->crc);

    const test::XlsxBook book = test::ReadXlsx(Output());
    EXPECT_EQ(book.created, "2026-03-01T09:30:00Z");
    EXPECT_EQ(book.modified, "2026-03-01T09:30:00Z");

    // Moving created forward by 86400 seconds changes the bytes and moves the stored creation time
    // forward by exactly one day.
    ASSERT_TRUE(Write(rows, kStart + 86400));
    EXPECT_NE(ReadFile(Output()), bytes);
    EXPECT_EQ(test::ReadXlsx(Output()).created, "2026-03-02T09:30:00Z");
}

TEST_F(WorkbookTest, AWorkingFileNotOursIsRefusedAndTheOutputStays) {
    const std::string header = test::PlainHeaderLine();
    const std::string row = test::PlainRowLine({"1", "店"});
    // The cases rely on the line shapes: the header ends in CR LF without a trailing comma, and
    // each row ends in a comma and then CR LF. Trimming the last 2 or 3 characters therefore drops
    // the line end, or the line end together with that comma.
    const std::string headerNoEnd = header.substr(0, header.size() - 2);
    std::string row45 = row;
    row45.erase(0, 4); // the first `"1",`
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"no header", row},
        {"header with a trailing comma", headerNoEnd + ",\r\n" + row},
        {"header with a byte order mark", "\xef\xbb\xbf" + header + row},
        {"header with a bare LF", headerNoEnd + "\n" + row},
        {"45 values", header + row45},
        {"47 values", header + row.substr(0, row.size() - 2) + "\"x\",\r\n"},
        {"last comma missing", header + row.substr(0, row.size() - 3) + "\r\n"},
        {"row cut short", header + row + row.substr(0, 40)},
        {"row without its line end", header + row.substr(0, row.size() - 2)},
        {"row with a bare LF", header + row.substr(0, row.size() - 2) + "\n"},
        {"unquoted value", header + "1," + row.substr(4)},
        {"stray quote", header + "\"a\"b\"," + row.substr(4)},
        {"header in CP932", CsvHeaderLine(RowForm::Cp932) + row},
    };
    // The output is reset before each case, so a refusal that touched it would show. Each case
    // must fail as a LocalFile error whose text names the rows path.
    for (const auto& c : cases) {
        WriteFile(Output(), "the output before");
        const Result<WorkbookFile> written = Write(c.text);
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().kind, ErrorKind::LocalFile) << c.name;
        EXPECT_EQ(written.error().text, std::string(messages::kWorkingFileRefused) + Rows()) << c.name;
        EXPECT_EQ(ReadFile(Output()), "the output before") << c.name;
        EXPECT_EQ(Entries(folder_.Path()), (std::set<std::string>{"db", "rows.csv", "shops.xlsx"})) << c.name;
    }
    // The same file whole is taken.
    EXPECT_TRUE(Write(header + row));
}

// A fifo, a directory and a missing path are all refused. The test finishing at all shows that the
// fifo was never opened for a blocking read.
TEST_F(WorkbookTest, AWorkingFileThatIsNoPlainFileIsRefusedWithoutWaiting) {
    WriteFile(Output(), "the output before");
    ASSERT_EQ(::mkfifo(folder_.File("fifo").c_str(), 0600), 0);
    for (const std::string& path : {folder_.File("fifo"), folder_.File("db"), folder_.File("missing")}) {
        WorkbookJob job;
        job.rowsPath = path;
        job.outputPath = Output();
        const Result<WorkbookFile> written = WriteWorkbook(job);
        ASSERT_FALSE(written) << path;
        EXPECT_EQ(written.error().kind, ErrorKind::LocalFile);
        EXPECT_EQ(ReadFile(Output()), "the output before");
    }
    // rows.csv is absent here because this test never writes it.
    EXPECT_EQ(Entries(folder_.Path()), (std::set<std::string>{"db", "fifo", "shops.xlsx"}));
}

// The hook runs once, after the new workbook is complete but before it replaces the output. Its
// failure is returned unchanged, and the old output survives.
TEST_F(WorkbookTest, BeforeReplaceSeesTheSyncedWorkbookAndItsRefusalKeepsTheOutput) {
    const std::string rows = PlainFile({{"1", "店"}});
    WriteFile(Rows(), rows);
    WriteFile(Output(), "the output before");
    WorkbookJob job;
    job.rowsPath = Rows();
    job.outputPath = Output();
    job.created = kStart;
    int calls = 0;
    WorkbookFile seen;
    job.beforeReplace = [&](const WorkbookFile& file) -> Result<void> {
        ++calls;
        seen = file;
        // The output is still the old file when the hook runs.
        EXPECT_EQ(ReadFile(Output()), "the output before");
        return Failure(ErrorKind::LocalFile, "journal full");
    };
    const Result<WorkbookFile> refused = WriteWorkbook(job);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "journal full");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFile(Output()), "the output before");
    EXPECT_EQ(Entries(folder_.Path()), (std::set<std::string>{"db", "rows.csv", "shops.xlsx"}));

    job.beforeReplace = [&](const WorkbookFile& file) -> Result<void> {
        ++calls;
        EXPECT_EQ(file.length, seen.length);
        EXPECT_EQ(file.crc, seen.crc);
        return Ok();
    };
    const Result<WorkbookFile> written = WriteWorkbook(job);
    ASSERT_TRUE(written);
    EXPECT_EQ(calls, 2);
    const std::string bytes = ReadFile(Output());
    EXPECT_EQ(written->length, bytes.size());
    EXPECT_EQ(written->crc, Crc32c(bytes));
    EXPECT_EQ(seen.crc, Crc32c(bytes));
    EXPECT_EQ(Entries(folder_.Path()), (std::set<std::string>{"db", "rows.csv", "shops.xlsx"}));
}

// The output path is a link into db. Success must leave a regular file at the path itself, with
// the target's text untouched, which shows that the link was replaced rather than written through.
TEST_F(WorkbookTest, ALinkAtTheOutputIsReplacedAndItsTargetUntouched) {
    const std::string target = folder_.File("db/target.xlsx");
    WriteFile(target, "the link's target");
    ASSERT_EQ(::symlink(target.c_str(), Output().c_str()), 0);

    ASSERT_TRUE(Write(PlainFile({{"1"}})));
    struct stat info {};
    ASSERT_EQ(::lstat(Output().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile(target), "the link's target");
    EXPECT_EQ(test::ReadXlsx(Output()).cells.at({1, 0}), "1");
}

TEST_F(WorkbookTest, AWorkbookThatCannotBeWrittenLeavesTheOutputAndNoFolder) {
    // Two hundred full rows of multibyte text make the workbook large enough that both file-size
    // limits below cut it.
    std::vector<std::vector<std::string>> rows(200, std::vector<std::string>(kShopColumnCount, "東京都千代田区"));
    WriteFile(Rows(), PlainFile(rows));
    WriteFile(Output(), "the output before");
    WorkbookJob job;
    job.rowsPath = Rows();
    job.outputPath = Output();
    // A full disk. At 8 KiB only the library's temporary file of the sheet is cut, which its close
    // does not notice; at 3,000 bytes the workbook itself is too, which the close reports.
    for (const rlim_t bytes : {8192, 3000}) {
        {
            // The limit applies only inside this block. This lets the retry after the loop write
            // with room.
            const test::FileSizeLimit limit(bytes);
            const Result<WorkbookFile> written = WriteWorkbook(job);
            ASSERT_FALSE(written) << bytes;
            EXPECT_EQ(written.error().kind, ErrorKind::LocalFile);
            EXPECT_EQ(written.error().text, messages::kOutputNotWritten);
        }
        // Whichever write was cut, the old output and the folder's entries stay as they were.
        EXPECT_EQ(ReadFile(Output()), "the output before");
        EXPECT_EQ(Entries(folder_.Path()), (std::set<std::string>{"db", "rows.csv", "shops.xlsx"}));
    }
    // The same file with room enough.
    ASSERT_TRUE(WriteWorkbook(job));
    // Cell (200, 45) is the last data row's last column, so the workbook was written whole.
    EXPECT_EQ(test::ReadXlsx(Output()).cells.at({200, 45}), "東京都千代田区");

    // No folder to make the private folder in.
    job.outputPath = folder_.File("gone/shops.xlsx");
    const Result<WorkbookFile> nowhere = WriteWorkbook(job);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().text, messages::kOutputNotWritten);
}

} // namespace
} // namespace zbg
