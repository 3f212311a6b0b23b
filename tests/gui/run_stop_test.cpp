// Ending a run early through the real window: Cancel, closing the window, a stalled site, and the
// window going while the worker runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/text.h"
#include "gui_fixture.h"
#include "harvest/journal.h"
#include "run_site.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"
#include "widgets/controls.h"

namespace zbg::test {
namespace {

TEST_F(RunWindowTest, CancelDuringTheRun) {
    struct Case {
        const char* name;
        bool answer;
        std::vector<std::string> kinds;
        int lines; // of the golden file: header and whole rows
        RunOutcome outcome;
    } cases[] = {
        {"Yes stops after the search in hand", true, {"save", "question"}, 3, RunOutcome::Stopped},
        {"No lets the run go on", false, {"save", "question", "attention", "question"}, 8, RunOutcome::RowsWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        // The run cancelled before is not to be offered again at this start.
        RemoveJournal(Out());
        OpenForRun();
        TwoAreasThreeGenres();
        dialogs_.answers = c.answer ? std::deque<bool>{true} : std::deque<bool>{false, false};
        // Cancel as the second search starts; after a Yes once more: a stop under way takes no
        // second press.
        onStep = [this, &c](int value) {
            if (value == 2) {
                // The start handler run directly while a worker is alive: no dialog, no second worker.
                W().btnActionClick();
                // No refresh of the lists under the run: the menu entry is off, the handler refuses.
                EXPECT_FALSE(Find<QAction>(W(), "actUpdateLists")->isEnabled());
                EXPECT_FALSE(Find<QAction>(W(), "actSiteAddress")->isEnabled());
                W().btnUpdateGunreClick();
                W().actSiteAddressExecute();
                Find<QPushButton>(W(), "btnCancel")->click();
                if (c.answer) {
                    Find<QPushButton>(W(), "btnCancel")->click();
                }
            }
        };
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        onStep = nullptr;
        EXPECT_EQ(Kinds(), c.kinds);
        EXPECT_TRUE(Find<QAction>(W(), "actUpdateLists")->isEnabled());
        EXPECT_TRUE(Find<QAction>(W(), "actSiteAddress")->isEnabled());
        EXPECT_EQ(dialogs_.shown[1].text, U("取得処理を中断します。\nよろしいですか？"));
        EXPECT_EQ(dialogs_.shown[1].caption, U("中断確認"));
        EXPECT_FALSE(dialogs_.shown[1].defaultNo);
        EXPECT_EQ(Csv(), GoldenLines("two_areas_three_genres.csv", c.lines));
        EXPECT_EQ(W().Run().LastEnd().outcome, c.outcome);
        ExpectIdle();
    }
}

TEST_F(RunWindowTest, ClosingDuringTheRunStopsItSavesTheSettingsAndEnds) {
    OpenForRun();
    TwoAreasThreeGenres();
    dialogs_.answers = {true, true};
    onStep = [this](int value) {
        if (value == 2) {
            W().close();
            // A second close while the stop winds down asks again and changes nothing.
            W().close();
        }
    };
    Start(Out());
    // The close was taken: the program ends with the run.
    EXPECT_EQ(RunUntilEnd(60000), 0);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "question", "question"}));
    EXPECT_EQ(dialogs_.shown[1].text, U("取得処理の実行中ですが終了しますか？"));
    EXPECT_EQ(dialogs_.shown[1].caption, U("終了確認"));
    EXPECT_FALSE(dialogs_.shown[1].defaultNo);
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::Stopped);
    EXPECT_EQ(W().Run().Phase(), RunPhase::Closed);
    // The window was kept open until the end, and only Cancel was switched off.
    EXPECT_TRUE(W().isVisible());
    EXPECT_FALSE(Find<QPushButton>(W(), "btnCancel")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(W(), "btnAction")->isEnabled());
    EXPECT_EQ(Csv(), GoldenLines("two_areas_three_genres.csv", 3));
    const std::string settings = ReadFile(SettingsPath());
    EXPECT_NE(settings.find("[Site]"), std::string::npos);
    EXPECT_NE(settings.find("Arealist"), std::string::npos) << settings;
}

TEST_F(RunWindowTest, ClosingAnsweredNoLetsTheRunGoOn) {
    OpenForRun();
    TokyoSubAreasWithoutDuplicates();
    dialogs_.answers = {false, false};
    onStep = [this](int value) {
        if (value == 2) {
            W().close();
        }
    };
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "question", "attention", "question"}));
    EXPECT_TRUE(W().isVisible());
    EXPECT_EQ(Csv(), Golden("subareas_no_duplicates.csv"));
    ExpectIdle();
}

// The site stalls on the second shop's page (before its answer, within its body, or trickling it at
// 2 bytes a second), far beyond the bound of the waits below.
class StalledSiteWindowTest : public RunWindowTest, public ::testing::WithParamInterface<Fault> {
protected:
    StalledSiteWindowTest() {
        const std::string page = site_.Fixture("run/str1007.html");
        const Fault fault = GetParam();
        site_.Handle("/str1007/", [this, page, fault](const RecordedRequest&) {
            stalled_ = true;
            Reply reply;
            reply.body = page;
            reply.fault = fault;
            reply.claimedLength = page.size() + 100;
            reply.stallFor = std::chrono::seconds(120);
            return reply;
        });
    }

    bool WaitForStall() {
        return QTest::qWaitFor([this] { return stalled_.load(); }, 20000);
    }

    // The first shop whole, the shop in hand with what its page gave: nothing.
    // The shop whose page the stop cut off gets no row.
    std::string StoppedCsv() const {
        const std::vector<std::string> golden = GoldenRows("all_genres.csv", site_.BaseUrl());
        return golden.at(0) + "\r\n" + golden.at(1) + "\r\n";
    }

    std::atomic<bool> stalled_{false};
};

TEST_P(StalledSiteWindowTest, CancelEndsTheRunWithoutWaitingForTheSite) {
    OpenForRun();
    TokyoAllGenres();
    Start(Out());
    ASSERT_TRUE(WaitForStall());
    dialogs_.answers = {true};
    Find<QPushButton>(W(), "btnCancel")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !W().Run().InRun(); }, 20000));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "question"}));
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::Stopped);
    EXPECT_EQ(Csv(), StoppedCsv());
    ExpectIdle();
}

TEST_P(StalledSiteWindowTest, ClosingEndsTheProgramWithoutWaitingForTheSite) {
    OpenForRun();
    TokyoAllGenres();
    Start(Out());
    ASSERT_TRUE(WaitForStall());
    dialogs_.answers = {true};
    QTimer::singleShot(0, [this] { W().close(); });
    // The close was taken: the program ends with the run.
    EXPECT_EQ(RunUntilEnd(20000), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !W().Run().InRun(); }, 20000));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "question"}));
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::Stopped);
    EXPECT_EQ(W().Run().Phase(), RunPhase::Closed);
    EXPECT_EQ(Csv(), StoppedCsv());
    EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
}

INSTANTIATE_TEST_SUITE_P(Faults, StalledSiteWindowTest,
                         ::testing::Values(Fault::Stall, Fault::StallInBody, Fault::Trickle),
                         [](const ::testing::TestParamInfo<Fault>& instance) {
                             switch (instance.param) {
                             case Fault::Stall:
                                 return std::string("BeforeTheAnswer");
                             case Fault::StallInBody:
                                 return std::string("InTheBody");
                             default:
                                 return std::string("Trickling");
                             }
                         });

TEST_F(RunWindowTest, WindowGoingDuringARunStopsAndCollectsTheWorker) {
    OpenForRun();
    TwoAreasThreeGenres();
    bool destroyed = false;
    onStep = [this, &destroyed](int value) {
        if (value == 2 && !destroyed) {
            destroyed = true;
            QTimer::singleShot(0, [this] {
                gate_.Open();
                window_.reset();
            });
        }
    };
    Start(Out());
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_ == nullptr; }, 60000));
    // Whole rows only, no message. The last row may belong to the shop whose page was being read
    // when the stop came: that row is written with what was read, so only its shop is compared.
    const std::vector<std::string> rows = SplitLines(Csv());
    const std::vector<std::string> golden = SplitLines(Golden("two_areas_three_genres.csv"));
    ASSERT_GE(rows.size(), 2u);
    ASSERT_LE(rows.size(), golden.size());
    EXPECT_EQ(Csv().substr(Csv().size() - 2), "\r\n");
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_EQ(rows[i], golden[i]) << "row " << i;
    }
    const std::string& last = rows.back();
    const std::string& expected = golden[rows.size() - 1];
    EXPECT_EQ(last.substr(0, last.find(',') + 1), expected.substr(0, expected.find(',') + 1));
    EXPECT_EQ(std::count(last.begin(), last.end(), '"'), 92);
    EXPECT_EQ(last.substr(last.size() - 2), "\",");
    EXPECT_EQ(Kinds(), std::vector<std::string>{"save"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace zbg::test
