/*
 * These tests check the CSV output. Values in CP932 have their entities decoded, and a shop record
 * becomes one row of 46 quoted fields, each followed by a comma, ended by CRLF. A quote mark is
 * put before values a spreadsheet would run as formulas, and a whole shop page is read into a row
 * and compared with a golden one. CsvFileStream is driven under a file size limit, where a write
 * that does not fit is cut back so the file holds only whole pieces. Failed opens, writes and
 * closes are reported as LocalFile errors.
 */
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/text.h"
#include "file_size_limit.h"
#include "harvest/csv_output.h"
#include "harvest/shop_page.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

// Converts a UTF-8 literal into the CP932 bytes the output holds, so expectations can be written
// readably.
std::string Sj(std::string_view utf8) {
    return std::string(ToCp932(utf8).bytes());
}

std::string Bytes(const PageText& text) {
    return std::string(text.bytes());
}

// Decoding runs a second time over the value, so an entity hidden behind &amp; is decoded too.
// Each pass decodes an entity only once, and ideographic spaces become plain spaces.
TEST(CsvOutput, DecodeEntitiesFinishesValues) {
    const struct {
        const char* input; // UTF-8 here, CP932 in the call
        const char* expected;
    } cases[] = {
        {"鳥よし　本店", "鳥よし 本店"},                        // ideographic space
        {"Tom&amp;Jerry&AMP;", "Tom&Jerry&"},                   // case ignored
        {"&amp;lt;b&amp;gt;", "<b>"},                           // decoded twice
        {"&amp;nbsp;&amp;#39;", " '"},                          // decoded twice
        {"&amp;amp;", "&amp;"},                                 // one pass per entity
        {"個室あり&nbsp;", "個室あり "},                        // a space at the end stays
        {"　両端　", " 両端 "},                                 // nothing trimmed
        {"&#39;&Lt;&GT;", "'<>"},                               //
        {"&quot;&#34;&copy;&#x27;", "&quot;&#34;&copy;&#x27;"}, // no other reference
        {"ａ@", "ａ@"},                                         // 82 81 40: no ideographic space inside
        {"", ""},
    };
    // Input and expectation are both converted to CP932, because the decoder works on those bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(DecodeEntities(ToCp932(c.input))), Sj(c.expected)) << c.input;
    }
}

// Builds a record from pairs of column index and UTF-8 value, storing each value as CP932. Columns
// not named stay empty.
ShopRecord RecordOf(std::initializer_list<std::pair<std::size_t, const char*>> values) {
    ShopRecord record;
    for (const auto& [column, utf8] : values) {
        record[column] = ToCp932(utf8);
    }
    return record;
}

// Produces count empty quoted fields, each with its comma.
std::string EmptyFields(std::size_t count) {
    std::string fields;
    for (std::size_t i = 0; i < count; ++i) {
        fields += "\"\",";
    }
    return fields;
}

// Every field is quoted and followed by a comma, the last one too, and the row ends in CRLF.
TEST(CsvOutput, EmptyRecordGives46EmptyFieldsAndTrailingComma) {
    EXPECT_EQ((FormatShopRow(ShopRecord{}, RowForm::Cp932)), EmptyFields(46) + "\r\n");
}

TEST(CsvOutput, RowQuotesFinishesAndDoublesQuotes) {
    // Columns 0, 1, 5 and 45 are filled, so the expectation spans 1 + 1 + 3 + 1 + 39 + 1 = 46
    // fields. Inner quotes are doubled, a comma inside the quotes stays, and column 5 is decoded
    // twice with its ideographic space turned plain.
    const ShopRecord record = RecordOf({{0, "0123"},
                                        {1, "\"プレミアム\"コース, 2時間"},
                                        {5, "炭火&amp;lt;備長炭&amp;gt;　"},
                                        {45, "http://127.0.0.1/str0123/"}});
    const std::string expected = "\"0123\"," + Sj("\"\"\"プレミアム\"\"コース, 2時間\",") + EmptyFields(3) +
                                 Sj("\"炭火<備長炭> \",") + EmptyFields(39) + "\"http://127.0.0.1/str0123/\",\r\n";
    EXPECT_EQ((FormatShopRow(record, RowForm::Cp932)), expected);
}

// A quote mark goes before a value whose first byte is =, @, tab or CR. A + or - counts only when
// more follows it. The check is made after decoding, so a leading entity or ideographic space can
// change the result either way.
TEST(CsvOutput, ValuesASpreadsheetWouldRunAsFormulasGetAQuoteMark) {
    const struct {
        const char* name;
        const char* value;    // UTF-8 here, CP932 in the record
        const char* expected; // the value as written, inside its quotes
    } cases[] = {
        {"equals", "=HYPERLINK(\"http://x/\",\"開く\")", "'=HYPERLINK(\"\"http://x/\"\",\"\"開く\"\")"},
        {"equals alone", "=", "'="},
        {"at", "@SUM(A1)", "'@SUM(A1)"},
        {"at alone", "@", "'@"},
        {"tab", "\t=1+2", "'\t=1+2"},
        {"tab alone", "\t", "'\t"},
        {"carriage return", "\r=1", "'\r=1"},
        {"plus", "+81-3-5555-0000", "'+81-3-5555-0000"},
        {"minus", "-1+2", "'-1+2"},
        {"minus and a space", "- ", "'- "},
        {"lone minus", "-", "-"},
        {"lone plus", "+", "+"},
        {"plus once decoded", "+&amp;", "'+&"},
        // Only the first byte counts.
        {"contains equals", "1=1", "1=1"},
        {"contains at", "info@example.jp", "info@example.jp"},
        {"contains plus and minus", "03-5555+0000", "03-5555+0000"},
        {"tab inside", "a\tb", "a\tb"},
        {"space first", " =1", " =1"},
        {"quote first", "\"=1\"", "\"\"=1\"\""},
        {"full-width equals", "＝1", "＝1"},
        // 83 40: the second byte of a double-byte character is no first byte.
        {"trail byte at", "ァイス", "ァイス"},
        // The test is on the value as written: decoding puts no such byte first.
        {"ideographic space first", "　=1", " =1"},
        {"entity first", "&amp;=1", "&=1"},
        {"apostrophe entity first", "&#39;=1", "'=1"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three columns spread across the row show the rule is not tied to one column.
        for (const std::size_t column : {kColShopId, kColPhone1, kColDetailUrl}) {
            ShopRecord record;
            record[column] = ToCp932(c.value);
            std::string expected;
            // Every other column stays an empty quoted field.
            for (std::size_t i = 0; i < kShopColumnCount; ++i) {
                expected += i == column ? "\"" + Sj(c.expected) + "\"," : "\"\",";
            }
            EXPECT_EQ((FormatShopRow(record, RowForm::Cp932)), expected + "\r\n") << "column " << column;
        }
    }
}

TEST(CsvOutput, ShopPageValuesThatLookLikeFormulasAreWrittenAsText) {
    // The golden page with a name, a reading and a telephone number a spreadsheet would run, and
    // a lone "-" where a payment value was.
    std::string page = test::ReadFile(test::TestSite::DefaultDataDir() + "/shop/full.html");
    // Replaces only the first occurrence. Text that is not found fails the test, so edits to the
    // fixture page show up here.
    const auto replace = [&page](const std::string& from, const std::string& to) {
        const std::size_t at = page.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        page.replace(at, from.size(), to);
    };
    replace("\"name\": \"炭火焼 鳥よし,", "\"name\": \"=1+2 鳥よし,");
    replace("すみびやき とりよし ほんてん", "@すみびやき");
    replace("\"telephone\": \"03-5555-0000\"", "\"telephone\": \"+81-3-5555-0000\"");
    replace("\nPayPay\n", "\n-\n");
    std::vector<std::string> lines;
    SplitText(page, "\n", lines);
    // A stop flag that never asks to stop, so the whole page is read.
    const NeverStop stop;
    const std::string row =
        FormatShopRow(ReadShopRecord(ToCp932("str0123"), {}, "BASE_URL/str0123/", lines, stop), RowForm::Cp932);

    std::string expected = test::ReadFile(test::TestSite::DefaultDataDir() + "/shop/full.csv");
    // The golden row is edited the same way in CP932. A quote mark lands before the name, the
    // reading and the telephone number, the lone - stays as it is, and one field comes out empty
    // for the edited page.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"\"炭火焼 鳥よし 本店\"", "\"'=1+2 鳥よし 本店\""},
          {"\"すみびやき とりよし ほんてん\"", "\"'@すみびやき\""},
          {"\"03-5555-0000\"", "\"'+81-3-5555-0000\""},
          {"\"PayPay\"", "\"-\""},
          {"\"炭火で焼く&こだわりの焼き鳥。\"", "\"\""}}) {
        const std::size_t at = expected.find(Sj(from));
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, Sj(from).size(), Sj(to));
    }
    EXPECT_EQ(row, expected);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CsvOutput, FullFileKeepsTheHeaderAndWholeRowsOnly) {
    const std::string header = Bytes(CsvHeader()) + "\r\n";
    const std::string row1 = (FormatShopRow(RecordOf({{0, "1001"}, {1, "first"}}), RowForm::Cp932));
    const std::string row2 = (FormatShopRow(RecordOf({{0, "1002"}, {1, "second"}}), RowForm::Cp932));
    struct Case {
        const char* name;
        std::size_t limit;
        std::string kept;
        int written; // the pieces that report success: header, rows
    };
    // Limits are in bytes. Half the header keeps nothing, because a piece that does not fit is cut
    // back whole. The middle of row 2 and the exact end of row 1 both keep the header and row 1.
    const std::vector<Case> cases = {
        {"inside the header", header.size() / 2, "", 0},
        {"inside the second row", header.size() + row1.size() + row2.size() / 2, header + row1, 2},
        {"right after the first row", header.size() + row1.size(), header + row1, 2},
    };
    // mkdtemp fills in the XXXXXX in place and creates the folder.
    std::string folder = (std::filesystem::temp_directory_path() / "zbg_csv_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/out.csv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvFileStream out;
        std::vector<Result<void>> results;
        Result<void> closed = Ok();
        {
            // The limit holds only inside this block, and the stream is opened and closed under
            // it.
            const test::FileSizeLimit limit(c.limit);
            ASSERT_TRUE(out.open(path));
            ASSERT_TRUE(out.is_open());
            results.push_back(WriteCsvHeader(out, RowForm::Cp932));
            results.push_back(out.write(FormatShopRow(RecordOf({{0, "1001"}, {1, "first"}}), RowForm::Cp932)));
            results.push_back(out.write(FormatShopRow(RecordOf({{0, "1002"}, {1, "second"}}), RowForm::Cp932)));
            // After a failed write nothing more lands, even a row that would fit.
            results.push_back(out.write(FormatShopRow(RecordOf({{0, "1003"}}), RowForm::Cp932)));
            EXPECT_EQ(out.length(), c.kept.size());
            EXPECT_FALSE(out.syncToDisk());
            closed = out.close();
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].has_value(), static_cast<int>(i) < c.written) << "piece " << i;
        }
        // The first failing piece sits at index written, and it carries the output-not-written
        // message.
        const Result<void>& failed = results[static_cast<std::size_t>(c.written)];
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), (Error{ErrorKind::LocalFile, std::string(messages::kOutputNotWritten)}));
        // A caller that only looks at the close still learns of it.
        ASSERT_FALSE(closed);
        EXPECT_EQ(closed.error().kind, ErrorKind::LocalFile);
        EXPECT_FALSE(out.is_open());
        EXPECT_EQ(ReadAll(path), c.kept);
    }
    // Without a limit the same steps succeed, and length counts the bytes written.
    CsvFileStream whole;
    ASSERT_TRUE(whole.open(path));
    EXPECT_TRUE(WriteCsvHeader(whole, RowForm::Cp932));
    EXPECT_TRUE(whole.write(FormatShopRow(RecordOf({{0, "1001"}, {1, "first"}}), RowForm::Cp932)));
    EXPECT_TRUE(whole.syncToDisk());
    EXPECT_EQ(whole.length(), header.size() + row1.size());
    EXPECT_TRUE(whole.close());
    EXPECT_EQ(ReadAll(path), header + row1);
    std::filesystem::remove_all(folder);
}

// openAt cuts the file back to the given length and writes on from there. A length past the end is
// refused and the file is left untouched. At 15, the file's own length, the broken "row" is kept,
// so openAt does not look for a row boundary itself.
TEST(CsvOutput, OpenAtCutsBackAndWritesOnOrRefuses) {
    const test::TempFolder folder;
    const std::string path = folder.File("out.csv");
    test::WriteFile(path, "head\r\nrow1\r\nrow");
    const struct {
        const char* name;
        std::uint64_t length;
        bool opens;
        std::string after; // the file after the open and one written row
    } cases[] = {
        {"after the first row", 12, true, "head\r\nrow1\r\nrow2\r\n"},
        {"at its end", 15, true, "head\r\nrow1\r\nrowrow2\r\n"},
        {"beyond its end", 16, false, "head\r\nrow1\r\nrow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(path, "head\r\nrow1\r\nrow");
        CsvFileStream out;
        const Result<void> opened = out.openAt(path, c.length);
        ASSERT_EQ(opened.has_value(), c.opens);
        if (opened) {
            EXPECT_EQ(out.length(), c.length);
            EXPECT_TRUE(out.write("row2\r\n"));
            EXPECT_TRUE(out.close());
        } else {
            EXPECT_EQ(opened.error(), (Error{ErrorKind::LocalFile, std::string(messages::kFileInUse)}));
            EXPECT_FALSE(out.is_open());
        }
        EXPECT_EQ(ReadAll(path), c.after);
    }
    // A file that does not exist cannot be opened at offset 0, and a stream that never opened
    // takes no write.
    CsvFileStream missing;
    EXPECT_FALSE(missing.openAt(folder.File("none.csv"), 0));
    EXPECT_FALSE(missing.write("x"));
}

// A file that cannot be created gives the same file-in-use error as a refused openAt.
TEST(CsvOutput, FileThatCannotBeCreatedFailsAndTakesNoRows) {
    CsvFileStream out;
    const Result<void> opened = out.open("/nonexistent-folder/out.csv");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), (Error{ErrorKind::LocalFile, std::string(messages::kFileInUse)}));
    EXPECT_FALSE(out.is_open());
    EXPECT_FALSE(out.write(FormatShopRow(RecordOf({{0, "1"}}), RowForm::Cp932)));
}

} // namespace
} // namespace zbg
