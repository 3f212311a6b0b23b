/*
 * Checks that a shop row formatted as CP932, UTF-8 or plain holds the same value in every column.
 * It parses values out of small shop pages, splits each formatted row back into fields and
 * compares the forms column by column. In the CP932 and UTF-8 forms, a leading "'" guards
 * formula-like values, and the plain form has none. A second check shows that the header lines
 * differ only in their encoding and the UTF-8 byte order mark.
 */
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "common/stop.h"
#include "harvest/csv_output.h"
#include "harvest/output_kind.h"
#include "harvest/shop_page.h"

namespace zbg {
namespace {

// The 46 fields of one row as written: each quoted, doubled quotes inside, a comma after each.
std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    // Example: "a""b","c",\r\n gives a"b and c. The loop stops at the first character after a
    // comma that is not a quote, and that remainder must be exactly \r\n.
    while (i < row.size() && row[i] == '"') {
        std::string field;
        for (++i; i < row.size(); ++i) {
            if (row[i] == '"' && i + 1 < row.size() && row[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (row[i] == '"') {
                break;
            } else {
                field += row[i];
            }
        }
        fields.push_back(field);
        // This assumes every field is followed by a comma, including the last one.
        i += 2; // the closing quote and the comma
    }
    EXPECT_EQ(row.substr(i), "\r\n");
    return fields;
}

struct ValueCase {
    const char* name;
    std::vector<std::string> lines; // the shop page, raw UTF-8
    std::size_t column;
    std::string value; // the finished value as the site wrote it (UTF-8), without any "'"
    bool guarded;      // the CSV files put "'" before it
};

// Builds a table row fragment for the given label, as a shop page would hold it.
std::string Info(const char* label, const std::string& cell) {
    return "<th>" + std::string(label) + "</th>\n<td>\n" + cell + "\n</td>\n</tr>\n";
}

std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The piece after the last newline is always added, so "a\nb" gives {"a", "b"} and "a\n" gives
    // {"a", ""}.
    for (std::size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', start)) {
        lines.push_back(page.substr(start, at - start));
        start = at + 1;
    }
    lines.push_back(page.substr(start));
    return lines;
}

TEST(RowForms, EveryKindHoldsTheSameValueAndTheUtf8OnesKeepEveryCharacter) {
    std::string long40k;
    // Four characters per pass, so 10000 passes make 40000 characters, and 100000 bytes in UTF-8.
    for (int i = 0; i < 10000; ++i) {
        long40k += "𠮷a🍜b";
    }
    const ValueCase cases[] = {
        {"plain", {"<h1>東京の店</h1>"}, kColShopName, "東京の店", false},
        {"formula =", {"<h1>=1+1</h1>"}, kColShopName, "=1+1", true},
        {"formula @", {"<h1>@SUM(A1)</h1>"}, kColShopName, "@SUM(A1)", true},
        {"formula +", {"<h1>+81 3</h1>"}, kColShopName, "+81 3", true},
        {"formula -", {"<h1>-5</h1>"}, kColShopName, "-5", true},
        {"a lone -", {"<h1>-</h1>"}, kColShopName, "-", false},
        {"- before an emoji", {"<h1>-🍜</h1>"}, kColShopName, "-🍜", true},
        {"accented letter", {"<h1>Café de Paris</h1>"}, kColShopName, "Café de Paris", false},
        {"emoji", {"<h1>麺屋 ✨🍜</h1>"}, kColShopName, "麺屋 ✨🍜", false},
        {"four-byte kanji", {"<h1>𠮷野家</h1>"}, kColShopName, "𠮷野家", false},
        {"wave dash", {"<h1>11:00〜22:00</h1>"}, kColShopName, "11:00〜22:00", false},
        {"malformed sequence empties the line", {"<h1>Café \xC3(</h1>"}, kColShopName, "", false},
        {"surrogate", {"<h1>a\xED\xA0\x80</h1>"}, kColShopName, "a?", false},
        {"entities", {"<h1>&lt;🍜&gt; &amp; Bäckerei</h1>"}, kColShopName, "<🍜> & Bäckerei", false},
        {"quotes", {"<h1>\"𠮷\"</h1>"}, kColShopName, "\"𠮷\"", false},
        {"an ID keeps its zeros", {"<h1>0012</h1>"}, kColShopName, "0012", false},
        {"full-width digits of the address", Lines(Info("住所", "東京都１２３－４　Café🍜") + "<p>end</p>"), kColAddress,
         "東京都123-4 Café🍜", false},
        {"40,000 characters", {"<h1>" + long40k + "</h1>"}, kColShopName, long40k, false},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShopRecord record = ReadShopRecord(ToCp932("str1"), {}, "u", c.lines, NeverStop());
        const std::string guard = c.guarded ? "'" : "";
        const std::vector<std::string> sjis = Fields(FormatShopRow(record, RowForm::Cp932));
        const std::vector<std::string> utf8 = Fields(FormatShopRow(record, RowForm::Utf8));
        const std::vector<std::string> plain = Fields(FormatShopRow(record, RowForm::Plain));
        ASSERT_EQ(sjis.size(), kShopColumnCount);
        ASSERT_EQ(utf8.size(), kShopColumnCount);
        ASSERT_EQ(plain.size(), kShopColumnCount);
        EXPECT_EQ(utf8[c.column], guard + c.value);
        EXPECT_EQ(plain[c.column], c.value);
        EXPECT_EQ(sjis[c.column], ToCp932(guard + c.value).bytes());
        // Every column, not just the tested one, must convert from UTF-8 to the CP932 bytes, and
        // differ from the plain form only by the guard.
        for (std::size_t column = 0; column < kShopColumnCount; ++column) {
            EXPECT_EQ(ToCp932(utf8[column]).bytes(), sjis[column]) << "column " << column;
            EXPECT_EQ(utf8[column], (c.guarded && column == c.column ? "'" : "") + plain[column])
                << "column " << column;
        }
    }
}

TEST(RowForms, TheUtf8HeaderBeginsWithAByteOrderMark) {
    EXPECT_EQ(CsvHeaderLine(RowForm::Cp932), std::string(CsvHeader().bytes()) + "\r\n");
    // EF BB BF is the UTF-8 byte order mark; only the UTF-8 form begins with it.
    EXPECT_EQ(CsvHeaderLine(RowForm::Utf8), "\xEF\xBB\xBF" + ToUtf8(CsvHeader()) + "\r\n");
    EXPECT_EQ(CsvHeaderLine(RowForm::Plain), ToUtf8(CsvHeader()) + "\r\n");
    EXPECT_EQ(ToCp932(CsvHeaderLine(RowForm::Plain)).bytes(), CsvHeaderLine(RowForm::Cp932));
}

} // namespace
} // namespace zbg
