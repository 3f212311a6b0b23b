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

} // namespace
} // namespace zbg
