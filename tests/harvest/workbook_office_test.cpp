// A real spreadsheet reads what the run writes: LibreOffice, headless, turns the workbook and a
// UTF-8 CSV file of the run's shape into CSV again, and their cells are the values.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harvest/plain_rows.h"
#include "harvest/workbook.h"
#include "plain_rows_file.h"
#include "temp_folder.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::WriteFile;
using Table = std::vector<std::vector<std::string>>;

bool OfficeInstalled() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// Converts input into a UTF-8 CSV file in outFolder with every field quoted; infilter, when given,
// is how the input is read. Bounded by a timeout on the child; false when it did not convert.
bool ConvertToCsv(const test::TempFolder& folder, const std::string& input, const std::string& outFolder,
                  const std::string& infilter) {
    std::string command =
        "timeout -k 10 120 soffice --headless --norestore -env:UserInstallation=file://" + folder.File("profile");
    if (!infilter.empty()) {
        command += " '--infilter=" + infilter + "'";
    }
    command += " '--convert-to' 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false,false,false'";
    command += " --outdir '" + outFolder + "' '" + input + "' </dev/null >'" + folder.File("office.log") + "' 2>&1";
    return std::system(command.c_str()) == 0;
}

// A CSV file's rows: fields quoted or not, a doubled quote inside, rows ended by LF or CR LF.
Table ParseCsv(const std::string& text) {
    Table rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += c == '\r' ? 1 : 0;
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

// The cell at (row, column), "" past the end of what the spreadsheet wrote.
std::string CellOf(const Table& table, std::size_t row, std::size_t column) {
    return row < table.size() && column < table[row].size() ? table[row][column] : std::string();
}

const Table& Values() {
    static const Table values = {
        {"0012", "東京都千代田区丸の内", "=1+1", "@x", "+81 3-1234-5678", "-5", "a\tb", "-"},
        {"0013", "Café", "🍜", "𠮷野家", "〜", "?", "１２", "", "say \"hi\"", "a\nb", "_x0041_"},
    };
    return values;
}

class OfficeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OfficeInstalled()) {
            GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
        }
    }
    test::TempFolder folder_;
};

TEST_F(OfficeTest, TheWorkbooksCellsAreTheValues) {
    WriteFile(folder_.File("rows.txt"), test::PlainFile(Values()));
    WorkbookJob job;
    job.rowsPath = folder_.File("rows.txt");
    job.outputPath = folder_.File("shops.xlsx");
    job.created = 1772357400;
    ASSERT_TRUE(WriteWorkbook(job));

    ASSERT_TRUE(ConvertToCsv(folder_, job.outputPath, folder_.File("out"), "")) << ReadFile(folder_.File("office.log"));
    const Table read = ParseCsv(ReadFile(folder_.File("out/shops.csv")));
    ASSERT_EQ(read.size(), Values().size() + 1);
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        EXPECT_EQ(CellOf(read, 0, column), PlainHeaderNames()[column]);
        for (std::size_t row = 0; row < Values().size(); ++row) {
            const std::string expected = column < Values()[row].size() ? Values()[row][column] : "";
            EXPECT_EQ(CellOf(read, row + 1, column), expected) << row << ", " << column;
        }
    }
}

TEST_F(OfficeTest, AUtf8CsvFileImportsAsTextWithItsGuards) {
    // The UTF-8 kind's shape: a byte order mark, the header line, rows with a "'" before a value
    // a spreadsheet would take for a formula.
    Table guarded = Values();
    for (auto& row : guarded) {
        for (auto& value : row) {
            const bool formula =
                !value.empty() && (value[0] == '=' || value[0] == '@' || value[0] == '\t' || value[0] == '\r' ||
                                   ((value[0] == '+' || value[0] == '-') && value.size() > 1));
            value = formula ? "'" + value : value;
        }
    }
    std::filesystem::create_directory(folder_.File("in"));
    WriteFile(folder_.File("in/shops.csv"), "\xef\xbb\xbf" + test::PlainFile(guarded));
    // Every column as text (format 2), UTF-8 (76), comma and double quote, from the first line.
    std::string columns;
    for (std::size_t column = 1; column <= kShopColumnCount + 1; ++column) {
        columns += (column > 1 ? "/" : "") + std::to_string(column) + "/2";
    }
    const std::string infilter = "CSV:44,34,76,1," + columns + ",0,false,false,false,false,false";

    ASSERT_TRUE(ConvertToCsv(folder_, folder_.File("in/shops.csv"), folder_.File("out"), infilter))
        << ReadFile(folder_.File("office.log"));
    const Table read = ParseCsv(ReadFile(folder_.File("out/shops.csv")));
    ASSERT_EQ(read.size(), guarded.size() + 1);
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        EXPECT_EQ(CellOf(read, 0, column), PlainHeaderNames()[column]);
        for (std::size_t row = 0; row < guarded.size(); ++row) {
            const std::string expected = column < guarded[row].size() ? guarded[row][column] : "";
            EXPECT_EQ(CellOf(read, row + 1, column), expected) << row << ", " << column;
        }
    }
    EXPECT_EQ(CellOf(read, 1, 2), "'=1+1");
    EXPECT_EQ(CellOf(read, 1, 0), "0012");
}

} // namespace
} // namespace zbg
