/*
 * Tests the reading of one label and value row of a shop's information table into a ShopRecord.
 * FindInfoColumn maps a CP932 label to a record column. ReadInfoTableRow takes the line holding
 * the label, reads the cell lines after it and sets that one column. Lines are given as raw UTF-8,
 * and expected values are compared after conversion to CP932. A stop request polled during the
 * read ends it early, and the cases show what was joined so far still being written.
 */
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "harvest/info_table.h"
#include "stop_after.h"

namespace zbg {
namespace {

// Labels reach FindInfoColumn as CP932, the form the page text is held in.
Cp932 Sj(std::string_view utf8) {
    return ToCp932(utf8);
}

TEST(InfoTable, FindInfoColumnMapsLabels) {
    const struct {
        const char* label;
        int column; // -1: none
    } cases[] = {
        {"住所", 6},
        {"アクセス", 7},
        {"電話", 8},
        {"営業時間", 10},
        {"ネット予約のポイント利用", 15},
        {"QRコード決済", 18},
        {"qrコード決済", 18}, // Latin case ignored
        {"wI-fI", 28},
        {"ウェディングパーティー", 36},
        {"備考", 37},
        {"ウェディングパーティー・二次会", -1}, // the column name is not the label
        {"電話番号", -1},
        {" 住所", -1}, // not trimmed
        {"住所 ", -1},
        {"Ｗｉ－Ｆｉ", -1}, // full-width is another text
        {"ヂクセス", -1},   // second bytes 61 and 41: only ASCII letters fold
        {"循所", -1},
        {"", -1},
    };
    // A label maps only when it equals a known label exactly, apart from the case of ASCII
    // letters; -1 in the table stands for no column.
    for (const auto& c : cases) {
        const std::optional<std::size_t> column = FindInfoColumn(Sj(c.label));
        EXPECT_EQ(column ? static_cast<int>(*column) : -1, c.column) << c.label;
    }
}

std::vector<std::string> Lines(std::initializer_list<const char*> utf8) {
    return {utf8.begin(), utf8.end()};
}

struct RowCase {
    const char* name;
    std::vector<std::string> lines; // raw UTF-8, label line first
    std::size_t column;
    const char* before; // the column's value before the rule (UTF-8)
    const char* after;
};

TEST(InfoTable, TableRuleSetsOneColumn) {
    const std::vector<std::string> twentyFive = [] {
        std::vector<std::string> lines = {"<th>備考</th>"};
        for (int k = 1; k <= 25; ++k) {
            lines.push_back(std::to_string(k % 10));
        }
        lines.push_back("</td>");
        return lines;
    }();
    // Each case sets its column to before, runs the rule from index 0 and expects only that column
    // to have become after. The whole record is compared, so any other column touched fails the
    // case.
    const RowCase cases[] = {
        {"address half-width, br and p become spaces",
         Lines({"<th>住所</th>", "<td>", "<p>東京都中央区銀座１－２－３<br />", "ビル　２Ｆ０</p>", "</td>", "</tr>"}),
         6, "", "東京都中央区銀座1-2-3 ビル 2Ｆ0"},
        {"other columns keep full-width", Lines({"<th>アクセス</th>", "<td>", "徒歩１０分　Ａ１出口", "</td>", "x"}), 7,
         "", "徒歩１０分　Ａ１出口"},
        {"lines joined without space, br at line end one space",
         Lines({"<th>営業時間</th>", "<td>", "月-金", "11時<BR />", "22時", "</td>", "x"}), 10, "", "月-金11時 22時"},
        {"only the exact br and p forms leave a space",
         Lines({"<th>定休日</th>", "<td>月<br>火<br/>水<P>木<p class=\"a\">金</td>", "</tr>", "x"}), 13, "",
         "月火水 木金"},
        {"</tr> ends the cell", Lines({"<th>総席数</th>", "<td>30席", "</tr>", "40席", "x"}), 20, "", "30席"},
        {"<tr> ends the cell", Lines({"<th>個室</th>", "<td>有", "<tr>", "無", "x"}), 22, "", "有"},
        {"an end marker must be the whole line", Lines({"<th>座敷</th>", "<td>有</td>", "無", "</td>", "x"}), 23, "",
         "有無"},
        {"point use starts three lines after",
         Lines({"<th>ネット予約のポイント利用</th>", "</td>", "<td>ご案内", "使える", "</td>", "x"}), 15, "", "使える"},
        {"wedding starts two lines after",
         Lines({"<th>ウェディングパーティー</th>", "</td>", "二次会可", "</td>", "x"}), 36, "", "二次会可"},
        {"other labels start one line after", Lines({"<th>飲み放題</th>", "</td>", "あり", "</td>", "x"}), 32, "前",
         "前"},
        {"empty label line takes the next line, which is also the first cell line",
         Lines({"<th class=\"x\">", "定休日", "</th>", "<td>", "日曜", "</td>", "x"}), 13, "", "定休日日曜"},
        {"Latin case in the label", Lines({"<th>WI-FI</th>", "<td>", "あり", "</td>", "x"}), 28, "", "あり"},
        {"label with a space matches nothing", Lines({"<th>総席数 </th>", "<td>", "30", "</td>", "x"}), 20, "前", "前"},
        {"phone row never changes phone 1", Lines({"<th>電話</th>", "<td>", "03-0000-0000", "</td>", "x"}), 8,
         "03-1111-2222", "03-1111-2222"},
        {"cell of only br sets empty", Lines({"<th>貸切</th>", "<td>", "<br /><p>", "</td>", "x"}), 25, "前", ""},
        {"cell of other tags keeps the value", Lines({"<th>貸切</th>", "<td>", "<span></span>", "</td>", "x"}), 25,
         "前", "前"},
        {"a later row overwrites", Lines({"<th>駐車場</th>", "<td>無", "</td>", "x"}), 30, "有", "無"},
        {"twenty lines at most", twentyFive, 37, "", "12345678901234567890"},
        {"the last line is never read", Lines({"<th>お酒</th>", "日本酒", "焼酎", "ワイン"}), 34, "", "日本酒焼酎"},
        {"label two lines before the end reads one line", Lines({"<th>お酒</th>", "日本酒", "焼酎"}), 34, "", "日本酒"},
        {"label on the last line", Lines({"<th>お酒</th>"}), 34, "前", "前"},
        {"empty label on the last line", Lines({"<th>"}), 34, "前", "前"},
        {"broken UTF-8 line counts as empty", Lines({"<th>備考</th>", "a\xE3\x81", "b", "</td>", "x"}), 37, "", "b"},
        {"four-byte character", Lines({"<th>お酒</th>", "日本酒\xF0\x9F\x8D\xB6あり", "</td>", "x"}), 34, "",
         "日本酒?あり"},
    };
    for (const RowCase& c : cases) {
        ShopRecord record;
        record[c.column] = ToCp932(c.before);
        // The expected record differs from the starting one in that one column only.
        ShopRecord expected = record;
        expected[c.column] = ToCp932(c.after);
        ReadInfoTableRow(c.lines, 0, record, NeverStop());
        EXPECT_EQ(record, expected) << c.name;
    }
}

TEST(InfoTable, RowInsideAPage) {
    // The label line's index counts: cells are read from index + offset.
    const std::vector<std::string> lines = Lines({"<tr>", "<th>住所</th>", "<td>", "大阪市", "</td>", "x"});
    ShopRecord record;
    // With the label at index 1, an ordinary label's cell starts one line later, at index 2. The
    // "<td>" line there adds nothing, the value at index 3 is kept, and "</td>" at index 4 ends
    // the cell.
    ReadInfoTableRow(lines, 1, record, NeverStop());
    EXPECT_EQ(record[6], Sj("大阪市"));
}

TEST(InfoTable, StopRequestKeepsWhatWasCollected) {
    const std::vector<std::string> lines = Lines({"<th>住所</th>", "東京都", "千代田区", "丸の内", "</td>", "x"});
    const struct {
        int falsePolls;
        const char* expected;
    } cases[] = {
        {0, ""}, {1, "東京都"}, {2, "東京都千代田区"}, {3, "東京都千代田区丸の内"}, {9, "東京都千代田区丸の内"}};
    // falsePolls counts stop polls answered without a stop. The results show one poll before each
    // cell line: 2 gives 東京都 and 千代田区 and no more, and 9 reads the whole cell because "</td>" ends
    // it first.
    for (const auto& c : cases) {
        ShopRecord record;
        ReadInfoTableRow(lines, 0, record, test::StopAfter(c.falsePolls));
        EXPECT_EQ(record[6], Sj(c.expected)) << c.falsePolls;
    }
}

} // namespace
} // namespace zbg
