// The result page's lines: the hit count and the shop entries.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "harvest/search_results.h"
#include "stop_after.h"

namespace zbg {
namespace {

TEST(HitCount, FirstCountingLineDecides) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int hits;
    } cases[] = {
        {"plain", {"<div>", "<span class=\"fcLRed\">検索結果 12件</span>"}, 12},
        {"indented, blanks around the text", {"   <span class=\"fcLRed\"> 検索結果 7件 </span>"}, 7},
        {"a blank before the unit is not a number", {"<span class=\"fcLRed\">検索結果 7 件</span>"}, 0},
        {"label missing: 0, a later line is not looked at",
         {"<span class=\"fcLRed\">12件</span>", "<span class=\"fcLRed\">検索結果 5件</span>"},
         0},
        {"marker elsewhere than a <sp line", {"<p class=\"fcLRed\">検索結果 5件</p>"}, 0},
        {"marker case matters", {"<span class=\"fclred\">検索結果 5件</span>"}, 0},
        {"not a number", {"<span class=\"fcLRed\">検索結果 1,234件</span>"}, 0},
        {"sign", {"<span class=\"fcLRed\">検索結果 -3件</span>"}, -3},
        {"no line at all", {}, 0},
    };
    test::StopAfter never(1000);
    for (const Case& c : cases) {
        EXPECT_EQ(ReadHitCount(c.lines, never), c.hits) << c.name;
    }
}

TEST(HitCount, StopEndsTheWalk) {
    const std::vector<std::string> lines = {"<div>", "<div>", "<span class=\"fcLRed\">検索結果 5件</span>"};
    test::StopAfter stop(1);
    EXPECT_EQ(ReadHitCount(lines, stop), 0);
}

TEST(ResultEntry, EntryLinesGiveThePieceAndIntro) {
    const std::string h3 = "<h3 class=\"shopDetailStoreName\">";
    struct Case {
        const char* name;
        std::vector<std::string> lines; // the entry starts at line 0
        bool found;
        const char* piece; // UTF-8
        const char* intro;
    } cases[] = {
        {"entry",
         {h3, "<a href=\"/str1/\">A</a></h3>", "<p>one", "two</p>", "<b>three</b>", "four"},
         true,
         "str1",
         "onetwothree"},
        {"sponsored", {h3, "<a href=\"/str1/\" onclick=\"f(this,'pr')\">A</a>", "x"}, false, "", ""},
        {"sponsored marker needs its comma", {h3, "<a href=\"/str1/\" onclick=\"f('pr')\">A</a>"}, true, "str1", ""},
        {"one slash only", {h3, "<a href=\"x/\">A", "x"}, false, "", ""},
        {"no slash", {h3, "<a>A</a>", "x"}, false, "", ""},
        {"piece is cut from the converted line", {h3, "  <a href=\"/焼き鳥/\">", "x"}, true, "焼き鳥", "x"},
        {"no link line", {h3}, false, "", ""},
        {"intro lines past the end count as empty", {h3, "<a href=\"/s9/\">", "<p>only</p>"}, true, "s9", "only"},
        {"link line alone", {h3, "<a href=\"/s9/\">"}, true, "s9", ""},
        {"marker without <h3", {"<div class=\"shopDetailStoreName\">", "<a href=\"/s9/\">"}, false, "", ""},
        {"<h3 without marker", {"<h3 class=\"x\">", "<a href=\"/s9/\">"}, false, "", ""},
    };
    for (const Case& c : cases) {
        ResultEntry entry;
        EXPECT_EQ(ReadResultEntry(c.lines, 0, entry), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(Cp932ToUtf8(entry.piece), c.piece) << c.name;
            EXPECT_EQ(Cp932ToUtf8(entry.intro), c.intro) << c.name;
        }
    }
}

// The lines of one result entry: heading, link line and three intro lines.
std::vector<std::string> Entry(const std::string& href, const std::string& intro, const std::string& onclick = "") {
    return {"<h3 class=\"shopDetailStoreName\">", "<a href=\"" + href + "\"" + onclick + ">", "<p>" + intro + "</p>",
            "", "</div>"};
}

std::vector<std::string> Page(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

std::vector<std::string> Pieces(const ResultPage& page) {
    std::vector<std::string> pieces;
    for (const ResultEntry& entry : page.entries) {
        pieces.push_back(Cp932ToUtf8(entry.piece) + "|" + Cp932ToUtf8(entry.intro));
    }
    return pieces;
}

TEST(ResultPage, EntriesInPageOrderUpToTheHitCount) {
    const auto hits = [](const char* count) {
        return std::vector<std::string>{std::string("<span class=\"fcLRed\">検索結果 ") + count + "件</span>"};
    };
    const std::vector<std::string> a = Entry("/strA/", "あ");
    const std::vector<std::string> b = Entry("/strB/", "い");
    const std::vector<std::string> c = Entry("/strC/", "う");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int hits;
        std::vector<std::string> pieces;
    } cases[] = {
        {"more hits than entries", Page({hits("5"), a, b}), 5, {"strA|あ", "strB|い"}},
        {"the count ends the walk", Page({hits("2"), a, b, c}), 2, {"strA|あ", "strB|い"}},
        {"sponsored and pieceless entries are not counted",
         Page({hits("2"), Entry("/strP/", "x", " onclick=\"f(this,'pr')\""), a, Entry("nopiece/", "y"), c, b}),
         2,
         {"strA|あ", "strC|う"}},
        {"entries before the hit line count too", Page({a, hits("1"), b}), 1, {"strA|あ"}},
        {"no hit line", Page({a, b}), 0, {}},
        {"a count of 0", Page({hits("0"), a}), 0, {}},
        {"a negative count", Page({hits("-1"), a}), -1, {}},
    };
    for (const Case& row : cases) {
        const ResultPage page = ReadResultPage(row.lines, NeverStop());
        EXPECT_EQ(page.hitCount, row.hits) << row.name;
        EXPECT_EQ(Pieces(page), row.pieces) << row.name;
    }
}

TEST(ResultPage, StopEndsTheEntryWalkAfterTheLineInHand) {
    const std::vector<std::string> lines = Page(
        {{"<span class=\"fcLRed\">検索結果 9件</span>"}, Entry("/s1/", "1"), Entry("/s2/", "2"), Entry("/s3/", "3")});
    // Polls: none in the hit walk (line 0 decides), one before the entry walk, one after each line;
    // the entries start at lines 1, 6 and 11.
    const struct {
        int falsePolls;
        std::vector<std::string> pieces;
    } cases[] = {
        {0, {}}, {1, {}}, {2, {"s1|1"}}, {6, {"s1|1"}}, {7, {"s1|1", "s2|2"}}, {100, {"s1|1", "s2|2", "s3|3"}},
    };
    for (const auto& c : cases) {
        const ResultPage page = ReadResultPage(lines, test::StopAfter(c.falsePolls));
        EXPECT_EQ(Pieces(page), c.pieces) << c.falsePolls;
    }
}

} // namespace
} // namespace zbg
