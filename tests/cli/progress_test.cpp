#include <chrono>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/progress.h"
#include "common/text.h"

namespace zbg {
namespace {

using Clock = ProgressDisplay::Clock;
using std::chrono::seconds;

// A clock the test moves by hand.
struct HandClock {
    Clock::time_point now{};
    Clock::time_point operator()() const { return now; }
};

// Terminal columns a UTF-8 line takes (the test's lines hold ASCII and wide characters only).
int Columns(const std::string& line) {
    int width = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += c < 0x80 ? 1 : 2;
    }
    return width;
}

TEST(Progress, PlainOutputHasOneLinePerFinishedSearch) {
    std::ostringstream err;
    HandClock clock;
    ProgressDisplay display(err, false, 0, std::ref(clock));
    display.Begin(2);
    display.Step();
    display.Status("北海道 - 和食", 1, 2);
    display.Status("北海道 - 和食", 2, 2);
    EXPECT_EQ(err.str(), "");
    display.Step();
    display.Status("青森県 - 和食", 0, 0);
    display.Finish();
    EXPECT_EQ(err.str(), "[1/2] 北海道 - 和食 : 2/2件\n[2/2] 青森県 - 和食 : 0/0件\n");
}

TEST(Progress, PlainOutputWithoutSearchesIsEmpty) {
    std::ostringstream err;
    HandClock clock;
    ProgressDisplay display(err, false, 0, std::ref(clock));
    display.Begin(0);
    display.Finish();
    EXPECT_EQ(err.str(), "");
}

// A resume that only fetched its missed pages again passes every search without a line.
TEST(Progress, PlainOutputHasNoLineForSearchesThatShowedNothing) {
    std::ostringstream err;
    HandClock clock;
    ProgressDisplay display(err, false, 0, std::ref(clock));
    display.Begin(3);
    display.Step();
    display.Step();
    display.Status("青森県 - 和食", 1, 1);
    display.Step();
    display.Finish();
    EXPECT_EQ(err.str(), "[2/3] 青森県 - 和食 : 1/1件\n");
}

TEST(Progress, TerminalLineShowsBarCountsAndTimeLeft) {
    std::ostringstream err;
    HandClock clock;
    ProgressDisplay display(err, true, 100, std::ref(clock));
    display.Begin(4);
    display.Step();
    EXPECT_EQ(err.str(), "\r[--------------------] 1/4   0/0件  残り --:--\x1b[K");
    err.str("");
    clock.now += seconds(30);
    // Half of the first of four searches in 30 s: 1/8 done, 210 s left.
    display.Status("東京都 - 和食", 5, 10);
    EXPECT_EQ(err.str(), "\r[##------------------] 1/4  東京都 - 和食 5/10件  残り 3:30\x1b[K");
    err.str("");
    display.Finish();
    EXPECT_EQ(err.str(), "\n");
    err.str("");
    display.Finish();
    EXPECT_EQ(err.str(), "");
}

// A message in the middle of a run (the stop notice): the bar's line ends first; off a terminal the
// search in hand is written later, with its final counts.
TEST(Progress, BreakEndsTheBarAndKeepsThePlainLineForLater) {
    for (const bool terminal : {true, false}) {
        std::ostringstream err;
        HandClock clock;
        ProgressDisplay display(err, terminal, 100, std::ref(clock));
        display.Begin(1);
        display.Step();
        display.Status("東京都 - 和食", 1, 2);
        err.str("");
        display.Break();
        EXPECT_EQ(err.str(), terminal ? "\n" : "") << terminal;
        err.str("");
        display.Status("東京都 - 和食", 2, 2);
        display.Finish();
        EXPECT_EQ(err.str(), terminal ? "\r[####################] 1/1  東京都 - 和食 2/2件  残り 0:00\x1b[K\n"
                                      : "[1/1] 東京都 - 和食 : 2/2件\n")
            << terminal;
    }
}

TEST(Progress, TerminalLineNeverOutgrowsTheTerminal) {
    std::ostringstream err;
    HandClock clock;
    ProgressDisplay display(err, true, 60, std::ref(clock));
    display.Begin(1);
    display.Step();
    err.str("");
    display.Status("北海道 （札幌・すすきの・大通・円山） - 居酒屋・ダイニングバー", 3, 12);
    std::string line = err.str();
    ASSERT_EQ(line.substr(0, 1), "\r");
    line = line.substr(1, line.size() - 1 - 3); // without "\r" and "\x1b[K"
    EXPECT_LE(Columns(line), 59);
    EXPECT_NE(line.find("北海道"), std::string::npos);
    EXPECT_NE(line.find("3/12件"), std::string::npos);
}

TEST(Progress, DurationsAndWidths) {
    EXPECT_EQ(ProgressDisplay::FormatDuration(seconds(3)), "0:03");
    EXPECT_EQ(ProgressDisplay::FormatDuration(seconds(247)), "4:07");
    EXPECT_EQ(ProgressDisplay::FormatDuration(seconds(3909)), "1:05:09");
    EXPECT_EQ(ProgressDisplay::FitWidth("ab和食", 3), "ab");
    EXPECT_EQ(ProgressDisplay::FitWidth("ab和食", 4), "ab和");
    EXPECT_EQ(ProgressDisplay::FitWidth("ｶﾃab", 3), "ｶﾃa");
}

} // namespace
} // namespace zbg
