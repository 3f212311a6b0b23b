// The walk over a shop page's lines, rule by rule, on lines held in memory.

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/text.h"
#include "harvest/shop_page.h"
#include "stop_after.h"

namespace zbg {
namespace {

// One walk case: the lines handed to ReadShopRecord and the UTF-8 text each non-empty column must
// hold afterwards.
struct WalkCase {
    const char* name;
    std::vector<std::string> lines;              // raw UTF-8 as served
    // Keys are column indexes below kShopColumnCount; a column missing from the map must come out
    // as the empty string, so a case with an empty map asserts that the walk filled nothing.
    std::map<std::size_t, std::string> expected; // column -> UTF-8; every other column stays empty
};

// Walks the lines with an empty piece, intro and URL, then checks every column. The record holds
// CP932, so each value goes through ToCp932Text and ToUtf8 before it is compared with the UTF-8
// expectation.
void ExpectWalk(const WalkCase& c, const StopToken& stop) {
    // The stop token is passed through unchanged, so the same helper serves the stop tests, which
    // count polls, as well as the full walks.
    const ShopRecord record = ReadShopRecord({}, {}, "", c.lines, stop);
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        const auto it = c.expected.find(column);
        // The case name and column go into the failure message, since one case checks every column
        // and many cases share this loop.
        EXPECT_EQ(ToUtf8(record[column].ToCp932Text()), it == c.expected.end() ? "" : it->second)
            << c.name << ", column " << column;
    }
}

// A line holding this opens notice mode, which the definition-list, notice-title and shopNav cases
// below depend on; outside it those lines fill nothing.
const std::string kNotice = "<div class=\"notice\">";

// Each case is walked on its own, so state from one case, such as notice mode or a half-built item
// join, cannot carry into the next.
TEST(ShopLines, RulesTakeTheirLines) {
    // The cases are grouped by rule. For example, the first case expects "鳥よし, 本店" to come out as
    // "鳥よし 本店", so the comma is dropped and the space is kept. In "two phone numbers", a third
    // number equal to the first adds nothing.
    const WalkCase cases[] = {
        // Structured data (rules 1 to 4).
        {"name after @id", {"{", "\"@id\": \"x\",", "\"name\": \"鳥よし, 本店\","}, {{1, "鳥よし 本店"}}},
        {"name at index 1 is taken by no rule", {"\"@id\": \"x\",", "\"name\": \"鳥よし\","}, {}},
        {"name without @id before it", {"{", "\"url\": \"x\",", "\"name\": \"鳥よし\","}, {}},
        {"name first wins over h1", {"{", "\"@id\": 1", "\"name\": \"A\"", "<h1>B</h1>"}, {{1, "A"}}},
        {"h1 first wins over name", {"<h1 class=\"n\"> B </h1>", "\"@id\": 1", "\"name\": \"A\""}, {{1, "B"}}},
        {"phone keeps a colon, loses commas and quotes", {"\"telephone\": \"03:12,34\","}, {{8, "03:1234"}}},
        {"phone line without a colon", {"\"tel\""}, {}},
        {"phone last wins", {"  \"telephone\": \"1\",", "\"telephone\": \"2\","}, {{8, "2"}}},
        {"empty value after the colon", {"\"latitude\":", "\"longitude\": 139.76"}, {{43, "139.76"}}},
        {"latitude", {"\"latitude\": 35.68,", "\"latitude\": 35.69,"}, {{42, "35.69"}}},
        {"head4 is case sensitive", {"\"Telephone\": \"1\"", "\"LATITUDE\": 1"}, {}},
        // Paragraphs (rule 7).
        {"genre items joined with 、, empty item adds nothing",
         {"<div class=\"shopInfoInnerItem\">", "<p class=\"shopInfoInnerItemTitle\"><a href=\"/G1/\">焼き鳥</a></p>",
          "</div>", "<div class=\"shopInfoInnerItem\">", "<p class=\"shopInfoInnerItemTitle\"></p>", "</div>",
          "<div class=\"shopInfoInnerItem\">", "<p class=\"shopInfoInnerItemTitle\"><a href=\"/G2/\"",
          "title=\"x\">居酒屋</a></p>", "</div>", "end"},
         {{3, "焼き鳥、居酒屋"}}},
        {"area items",
         {"<li class=\"shopInfoInnerItemArea\">", "<p class=\"shopInfoInnerItemTitle\">銀座</p>", "",
          "<li class=\"shopInfoInnerItemArea\">", "<p class=\"shopInfoInnerItemTitle\">", "有楽町", "</p>", "end"},
         {{4, "銀座、有楽町"}}},
        {"item needs a list line before it", {"<div>", "<p class=\"shopInfoInnerItemTitle\">焼肉</p>", "x", "y"}, {}},
        {"item on the first line", {"<p class=\"shopInfoInnerItemTitle\">焼肉</p>", "x", "y"}, {}},
        {"item join stops before the last line",
         {"<div class=\"shopInfoInnerItem\">", "<p class=\"shopInfoInnerItemTitle\">焼肉", "ホルモン"},
         {{3, "焼肉"}}},
        {"update date", {"<p class=\"updateDateText\">更新日：2024/05/01 更新</p>"}, {{41, "日：2024/05/01"}}},
        {"kana last wins",
         {"<p class=\"shopNameRuby\">あ</p>", "<p class=\"shopNameRuby\"> とりよし </p>"},
         {{2, "とりよし"}}},
        {"two phone numbers, the same again changes nothing",
         {"<p class=\"tel\">", " 03-1111-2222 ", "<p class=\"tel\">", "050-3333-4444", "<p class=\"tel\">",
          "03-1111-2222", "end"},
         {{8, "03-1111-2222"}, {9, "050-3333-4444"}}},
        {"structured phone later overwrites phone 1 only",
         {"<p class=\"tel\">", "03-1", "<p class=\"tel\">", "03-2", "\"telephone\": \"03-9\""},
         {{8, "03-9"}, {9, "03-2"}}},
        {"phone paragraph on the last line", {"<p class=\"tel\">"}, {}},
        {"first paragraph rule wins", {"<p class=\"shopNameRuby updateDateText\">更新かな</p>"}, {{41, "かな"}}},
        {"a paragraph needs its space", {"<p>", "<pre class=\"shopNameRuby\">x</pre>"}, {}},
        // Links (rule 8).
        {"infection link", {"<a href=\"#\" onclick=\"go('infection')\">対策</a>"}, {{38, "有り"}}},
        {"review link", {"<a class=\"recommendReportNum\"> 口コミ(12) </a>"}, {{39, "12"}}},
        {"home page link",
         {"<a href=\"https://x.example/\" target=\"_blank\">", "<span>お店のホームページ</span>: https://x.example/ "},
         {{44, "https://x.example/"}}},
        {"home page line without a colon", {"<a href=\"x\">", "お店のホームページ"}, {}},
        {"link on the last line", {"<a href=\"x\">"}, {}},
        // Review count in a strong tag (rule 10): not trimmed, last wins.
        {"strong", {"<a class=\"recommendReportNum\">(3)</a>", "<strong> (7) </strong>"}, {{39, " 7 "}}},
        {"source",
         {"<span class=\"aboutAlikeText\">出典</span>", "<span class=\"aboutAlikeText x\">"},
         {{40, "Alikeからの出典"}}},
        // Notice mode (rules 9, 11, 14).
        {"definition lists outside notice mode",
         {"<dt>ジャンル</dt>", "<dd>", "<ul>", "<li>", "そば", "<dd class=\"tel\">03-1</dd>", "<dd class=\"access\">",
          "a", "b", "c", "d"},
         {}},
        {"definition lists in notice mode",
         {kNotice, "<dt>ジャンル</dt>", "<dd>", "<ul>", "<li>", "<a>そば</a>", "<dt>エリア</dt>", "<dd>", "<ul>",
          "<li>", "浅草", "<dd class=\"tel\"> 03-1 </dd>", "<dd class=\"access\">", "<p>", "台東区１－１", "　雷門ビル",
          "</p>"},
         {{3, "そば"}, {4, "浅草"}, {8, " 03-1 "}, {6, "台東区１－１　雷門ビル"}}},
        {"notice title replaces the items",
         {"<div class=\"shopInfoInnerItem\">", "<p class=\"shopInfoInnerItemTitle\">焼肉</p>", "</div>", kNotice,
          "<dt>ジャンル</dt>", "1", "2", "3", "ホルモン"},
         {{3, "ホルモン"}}},
        {"notice title past the end",
         {"<div class=\"shopInfoInnerItem\">", "<p class=\"shopInfoInnerItemTitle\">焼肉</p>", "</div>", kNotice,
          "<dt>ジャンル</dt>", "1", "2", "3"},
         {{3, "焼肉"}}},
        {"notice access past the end", {kNotice, "<dd class=\"access\">", "1", "2", "3"}, {}},
        {"notice title with other text", {kNotice, "<dt>ジャンル </dt>", "1", "2", "3", "4"}, {}},
        {"shopNav bottom before notice does not stop",
         {"<div class=\"shopNav bottom\">", "<p class=\"shopNameRuby\">かな</p>"},
         {{2, "かな"}}},
        {"shopNav bottom in notice mode stops",
         {"<div id=\"notice\">", "<p class=\"shopNameRuby\">かな</p>", "<div class=\"shopNav bottom\">",
          "<strong>(5)</strong>"},
         {{2, "かな"}}},
        {"notice and shopNav bottom on one line stop",
         {"<div class=\"notice\"><div class=\"shopNav bottom\">", "<strong>(5)</strong>"},
         {}},
        // Message heading (rule 13).
        {"message heading stops",
         {"<h3><span>お店からのメッセージ</span> </h3>", "<strong>5</strong>",
          "<h3 class=\"m\">お店からのメッセージ</h3>", "<strong>6</strong>"},
         {{39, "5"}}},
        // Entities stay for the writer; the four-byte character becomes one "?".
        {"values keep entities", {"<h1>A&amp;lt;B&nbsp;🍶C</h1>"}, {{1, "A&amp;lt;B&nbsp;?C"}}},
        {"a broken line counts as empty", {"<h1>\xE3\x81</h1>", "<h1>後</h1>"}, {{1, "後"}}},
    };
    for (const WalkCase& c : cases) {
        // NeverStop never ends the walk early, so every line of the case is read.
        ExpectWalk(c, NeverStop());
    }
}

// The shop ID, intro and detail URL come from the arguments, never from the page lines.
TEST(ShopLines, FixedFieldsComeFromTheEntryAndTheAddress) {
    const struct {
        const char* piece;
        const char* intro; // UTF-8
        std::vector<std::string> lines;
        const char* shopId;
        // The intro as the record should hold it: ASCII spaces and tabs at either end are removed,
        // full-width spaces stay, and entities such as &amp; are left as they are.
        const char* trimmedIntro;
    } cases[] = {
        {"str0123", "  炭火&amp;焼き鳥。\t ", {}, "0123", "炭火&amp;焼き鳥。"},
        {"Str77sTr", "　全角の空白は残る　", {"<h1>名前</h1>"}, "77", "　全角の空白は残る　"},
        {"a", "", {"<p class=\"shopNameRuby\">かな</p>"}, "a", ""},
    };
    for (const auto& c : cases) {
        const std::string url = std::string("https://site.example/") + c.piece + "/";
        // The expected IDs show a leading "str" dropped in any letter case and trailing letters
        // cut. For example, "str0123" gives "0123" and "Str77sTr" gives "77", while "a", which has
        // no digits, stays "a".
        const ShopRecord record = ReadShopRecord(ToCp932(c.piece), ToCp932(c.intro), url, c.lines, NeverStop());
        EXPECT_EQ(record[kColShopId].bytes(), c.shopId) << c.piece;
        EXPECT_EQ(ToUtf8(record[kColIntro].ToCp932Text()), c.trimmedIntro) << c.piece;
        // The URL is copied byte for byte into the detail URL column.
        EXPECT_EQ(record[kColDetailUrl].bytes(), url) << c.piece;
        // The lines fill the rest as the walk does; the fixed fields never come from them.
        ShopRecord walked = ReadShopRecord({}, {}, "", c.lines, NeverStop());
        walked[kColShopId] = record[kColShopId];
        walked[kColIntro] = record[kColIntro];
        // The URL went in as a plain std::string, so its bytes are wrapped with FromBytes rather
        // than converted with ToCp932.
        walked[kColDetailUrl] = Cp932::FromBytes(url);
        EXPECT_EQ(record, walked) << c.piece;
    }
}

TEST(ShopLines, StopInTheMiddleOfAPageKeepsWhatWasRead) {
    // The full page fixture is split into lines and walked directly, with no fetch involved.
    const Result<std::string> page = ReadWholeFile(std::string(ZBG_TEST_DATA_DIR) + "/shop/full.html");
    // Without the file there is nothing to walk, so the test ends here rather than comparing
    // against a default record.
    ASSERT_TRUE(page);
    // Polls run out inside the address cell, after its first text line: one after each of the 85
    // lines above its label line, three in each of the five item joins, two in the cell.
    const ShopRecord record =
        ReadShopRecord(ToCp932("str0123"), {}, "u", SplitLines(*page), test::StopAfter(85 + 5 * 3 + 2));

    // A default record with only the listed columns set. Column 0 "0123" and column 45 "u" come
    // from the arguments, which shows the fixed fields are filled even when the walk stops. Column
    // 6 holds only the first text line of the address cell.
    ShopRecord expected;
    const std::pair<std::size_t, const char*> values[] = {{0, "0123"},
                                                          {1, "炭火焼 鳥よし 本店"},
                                                          {2, "すみびやき とりよし ほんてん"},
                                                          {3, "焼き鳥、居酒屋"},
                                                          {4, "銀座、有楽町"},
                                                          {6, "東京都中央区銀座1-2-3"},
                                                          {8, "03-1234-5678"},
                                                          {9, "050-9999-0000"},
                                                          {38, "有り"},
                                                          {39, "12"},
                                                          {41, "2024/05/01"},
                                                          {42, "35.6712"},
                                                          {43, "139.7650"},
                                                          {44, "https://toriyoshi.example/"},
                                                          {45, "u"}};
    // Each value is converted to CP932 because the whole record is compared in its stored
    // encoding.
    for (const auto& [column, utf8] : values) {
        expected[column] = ToCp932(utf8);
    }
    // Whole-record equality means any column filled after the stop point would fail the test, not
    // just a wrong value in a listed one.
    EXPECT_EQ(record, expected);
}

TEST(ShopLines, StopRequestEndsTheWalkAfterTheLineInHand) {
    // An h1 line, an address label, a cell spanning four lines, and a kana line after the cell,
    // which is reached only if nothing stops the walk.
    const std::vector<std::string> lines = {
        "<h1>名前</h1>", "<th>住所</th>", "<td>", "東京都", "千代田区", "</td>", "<p class=\"shopNameRuby\">かな</p>"};
    // Polls: 1 after line 0; then the cell loop polls before each cell line, then the walk after line 1.
    ExpectWalk({"stop after line 0", lines, {{1, "名前"}}}, test::StopAfter(0));
    // With three false polls, the walk stops inside the cell after its first text line. It keeps
    // "東京都" but never reads "千代田区" or the kana line.
    ExpectWalk({"stop inside the cell", lines, {{1, "名前"}, {6, "東京都"}}}, test::StopAfter(3));
    // Cell text lines are joined with no separator: "東京都" and "千代田区" become "東京都千代田区".
    ExpectWalk({"no stop", lines, {{1, "名前"}, {6, "東京都千代田区"}, {2, "かな"}}}, NeverStop());

    // The item title is split over two lines, so the join loop, which polls between lines, is what
    // a stop interrupts here.
    const std::vector<std::string> item = {"<div class=\"shopInfoInnerItem\">",
                                           "<p class=\"shopInfoInnerItemTitle\">焼", "肉", "</p>",
                                           "<p class=\"shopNameRuby\">かな</p>"};
    // Two false polls let the join take "焼" only. "肉" and the kana line after the item are never
    // read.
    ExpectWalk({"stop inside the item join", item, {{3, "焼"}}}, test::StopAfter(2));
}

} // namespace
} // namespace zbg
