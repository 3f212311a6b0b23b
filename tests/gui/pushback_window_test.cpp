// Runs through the window against a site that pushes back: the countdown in the status label while
// a page waits, the box of a site that keeps refusing, the question at the end of a run with missed
// pages, and the resume at the next start that puts the missing rows back in place.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "driven_clock.h"
#include "harvest/journal.h"
#include "run_window_fixture.h"

namespace zbg::test {
namespace {

// Holds the worker within each second of a wait until the test has looked at the window.
class SecondGate {
public:
    explicit SecondGate(DrivenClock& clock) : clock_(clock) {
        clock.OnSecond([this](int waited) {
            std::unique_lock lock(mutex_);
            reached_ = waited;
            // Bounded, so that a failed test never leaves the worker waiting for ever.
            seen_.wait_for(lock, std::chrono::seconds(20), [this, waited] { return released_ >= waited; });
        });
    }

    ~SecondGate() {
        Open();
        clock_.OnSecond(nullptr);
    }
    SecondGate(const SecondGate&) = delete;
    SecondGate& operator=(const SecondGate&) = delete;

    // Waits on the window's thread until the worker is inside that second, then lets the window
    // show what the worker posted before it began to wait (the countdown).
    bool Reached(int second) {
        const bool reached = QTest::qWaitFor(
            [this, second] {
                const std::lock_guard lock(mutex_);
                return reached_ >= second;
            },
            20000);
        QCoreApplication::processEvents();
        return reached;
    }

    void Release(int second) {
        {
            const std::lock_guard lock(mutex_);
            released_ = second;
        }
        seen_.notify_all();
    }

    // Lets every later second pass at once.
    void Open() { Release(1 << 30); }

private:
    DrivenClock& clock_;
    std::mutex mutex_;
    std::condition_variable seen_;
    int reached_ = 0;
    int released_ = 0;
};

class PushbackWindowTest : public RunWindowTest {
protected:
    ~PushbackWindowTest() override {
        // The worker's clock goes with this object: the window and its run go first.
        gate_.Open();
        window_.reset();
    }

    // Opens the window for a run whose waits pass on the test's clock.
    void OpenWithClock() {
        tuning_.fetch.retryClock = &clock_;
        OpenForRun();
    }

    // The golden file without the rows of that shop.
    std::string GoldenWithout(const std::string& name, const std::string& shop) const {
        std::string kept;
        for (const std::string& row : GoldenRows(name, site_.BaseUrl())) {
            kept += row.empty() || row.rfind("\"" + shop + "\",", 0) == 0 ? std::string() : row + "\r\n";
        }
        return kept;
    }

    // The next start of the program: the window offers to continue the file's run, Yes; the run
    // ends with the completion question, answered No.
    void ResumeAtNextStart() {
        window_.reset();
        dialogs_.shown.clear();
        dialogs_.answers = {true, false};
        site_.ClearRequests();
        OpenForRun();
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"question", "attention", "question"}));
        EXPECT_EQ(dialogs_.shown[0].text, U("前回の取得は途中で終了しています。\n保存先: ") +
                                              QString::fromStdString(Out()) + U("\n続きから再開しますか？"));
        EXPECT_EQ(dialogs_.shown[2].text, kDoneQuestion);
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::RowsWritten);
    }

    DrivenClock clock_;
};

// While a shop page waits for its next try the label counts the seconds down; the bar stays where
// the run is. Afterwards the run ends as on a healthy site.
TEST_F(PushbackWindowTest, TheStatusLabelCountsTheWaitDown) {
    site_.FailFirst("/str1005/", 1, StatusReply(503, "3"));
    SecondGate gate(clock_);
    OpenWithClock();
    TwoAreasThreeGenres();
    dialogs_.answers = {false};
    Start(Out());
    std::vector<QString> labels;
    std::vector<int> bar;
    for (int second = 1; second <= 3; ++second) {
        ASSERT_TRUE(gate.Reached(second)) << second;
        labels.push_back(Find<StatusLabel>(W(), "lblStatus")->text());
        bar.push_back(Find<QProgressBar>(W(), "prgBar")->value());
        gate.Release(second);
    }
    gate.Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(labels, (std::vector<QString>{U("ページを取得できませんでした。3 秒後に再試行します (1/3)"),
                                            U("ページを取得できませんでした。2 秒後に再試行します (1/3)"),
                                            U("ページを取得できませんでした。1 秒後に再試行します (1/3)")}));
    // The third of six searches (寿司 in Tokyo) lists the shop.
    EXPECT_EQ(bar, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "question"}));
    EXPECT_EQ(dialogs_.shown[2].text, kDoneQuestion);
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
    EXPECT_EQ(clock_.SecondsWaited(), 3);
    ExpectIdle();
}

// A site that blocks the run: three pages missed in a row end it with the question sound, the flash
// and the box; the rows before stay whole, and the next start resumes to the healthy bytes.
TEST_F(PushbackWindowTest, ASiteThatKeepsRefusingEndsTheRunWithItsBoxAndTheNextStartResumes) {
    // Requests: result 1, 1001, 1002, result 2, 1003; then 1001, result 3 and result 4 are refused.
    site_.BlockAfter(5, 403);
    OpenWithClock();
    TwoAreasThreeGenres();
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "information"}));
    EXPECT_EQ(dialogs_.shown[2].text, U("サイトからページを取得できない状態が続いたため、取得を中断しました。\n"
                                        "時間を置いてから再開してください。"));
    EXPECT_EQ(dialogs_.shown[2].caption, U("Error"));
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::SiteRefusing);
    EXPECT_EQ(endStatus_, QString());
    EXPECT_EQ(endBar_, 0);
    EXPECT_EQ(Csv(), GoldenLines("two_areas_three_genres.csv", 4));
    EXPECT_TRUE(FileExists(JournalPath(Out())));
    EXPECT_EQ(site_.RequestCount(), 8u);
    ExpectIdle();

    site_.Unblock();
    ResumeAtNextStart();
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
    EXPECT_FALSE(FileExists(JournalPath(Out())));
    EXPECT_EQ(site_.RequestCount(), 13u - 5u);
}

// A shop page that never comes: no row for it, and instead of the completion question one that
// counts the missed page, No by default; Yes opens the file, No does not. The journal stays, and the
// next start fetches that page alone and puts its row in its place.
TEST_F(PushbackWindowTest, MissedPagesEndWithTheirQuestionAndTheNextStartPutsTheRowsBack) {
    struct Case {
        const char* name;
        bool open;
    };
    for (const Case c : {Case{"yes", true}, Case{"no", false}}) {
        SCOPED_TRACE(c.name);
        window_.reset();
        dialogs_.shown.clear();
        site_.FailAlways("/str1003/");
        OpenWithClock();
        TwoAreasThreeGenres();
        dialogs_.answers = {c.open};
        const int waitedBefore = clock_.SecondsWaited();
        Start(Out());
        ASSERT_TRUE(WaitForEnd());

        std::vector<std::string> kinds = {"save", "attention", "question"};
        if (c.open) {
            kinds.push_back("open");
        }
        ASSERT_EQ(Kinds(), kinds);
        const Shown& question = dialogs_.shown[2];
        EXPECT_EQ(question.text,
                  U("店舗情報の取得が完了しましたが、1 ページを取得できませんでした。\n"
                    "次回の起動時に再開すると、そのページだけを取得し直します。\n保存したファイルを開きますか？"));
        EXPECT_EQ(question.caption, U("処理終了"));
        EXPECT_TRUE(question.defaultNo);
        if (c.open) {
            EXPECT_EQ(dialogs_.shown[3].text, QString::fromStdString(Out()));
        }
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::MissedPages);
        EXPECT_EQ(W().Run().LastEnd().missedPages, 1);
        EXPECT_EQ(Csv(), GoldenWithout("two_areas_three_genres.csv", "1003"));
        EXPECT_TRUE(FileExists(JournalPath(Out())));
        // The first try and three more, after 10, 30 and 90 s.
        EXPECT_EQ(clock_.SecondsWaited() - waitedBefore, 130);
        ExpectIdle();

        site_.Heal("/str1003/");
        ResumeAtNextStart();
        EXPECT_EQ(RequestedPaths(site_), std::vector<std::string>{"/str1003/"});
        EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
        EXPECT_FALSE(FileExists(JournalPath(Out())));
        ExpectIdle();
    }
}

} // namespace
} // namespace zbg::test
