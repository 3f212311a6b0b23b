// Whole harvest runs through the real window: the start button, the worker against the local test
// site, the end of the run in each of its ways, and closing the window during a run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "../harvest/run_site.h"
#include "bad_settings.h"
#include "common/folder_lock.h"
#include "common/paths.h"
#include "common/text.h"
#include "gui_fixture.h"
#include "harvest/csv_output.h"
#include "harvest/journal.h"
#include "refusing_port.h"
#include "run_window_fixture.h"
#include "shell/controls.h"
#include "shell/run_control.h"

namespace zbg::test {
namespace {

struct GoldenRun {
    const char* name;
    std::function<void(RunWindowTest&)> criteria;
    const char* golden;
    std::vector<Step> steps;
    QString endStatus;
};

TEST_F(RunWindowTest, WholeRunsWriteTheGoldenFiles) {
    const GoldenRun runs[] = {
        {"two areas by three genres",
         [](RunWindowTest& t) { t.TwoAreasThreeGenres(); },
         "two_areas_three_genres.csv",
         {{1, 6, kWaitStatus},
          {2, 6, U("東京都 - 串焼き : 2/2件 取得中...")},
          {3, 6, U("東京都 - 居酒屋 : 2/3件 取得中...")},
          {4, 6, U("東京都 - 寿司 : 2/2件 取得中...")},
          {5, 6, U("大阪府 - 串焼き : 0/0件 取得中...")},
          {6, 6, U("大阪府 - 居酒屋 : 1/1件 取得中...")}},
         U("大阪府 - 寿司 : 0/0件 取得中...")},
        {"all genres",
         [](RunWindowTest& t) { t.TokyoAllGenres(); },
         "all_genres.csv",
         {{1, 1, kWaitStatus}},
         U("東京都 - 全料理ジャンル : 2/2件 取得中...")},
        {"sub-areas of Tokyo, duplicates left out",
         [](RunWindowTest& t) { t.TokyoSubAreasWithoutDuplicates(); },
         "subareas_no_duplicates.csv",
         {{1, 2, kWaitStatus}, {2, 2, U("東京都 （銀座・有楽町） - 焼き鳥 : 2/2件 取得中...")}},
         U("東京都 （渋谷） - 焼き鳥 : 2/2件 取得中...")},
        {"both all boxes keep duplicates",
         [](RunWindowTest& t) {
             t.PickArea(13);
             t.ClickCheckBox(t.W().chkArea);
             t.ClickCheckBox(t.W().chkItem);
             t.ClickCheckBox(t.W().chkNotrep);
         },
         "both_all_with_duplicates.csv",
         {{1, 3, kWaitStatus},
          {2, 3, U("東京都 （銀座・有楽町） - 全料理ジャンル : 1/1件 取得中...")},
          {3, 3, U("東京都 （新宿） - 全料理ジャンル : 1/1件 取得中...")}},
         U("東京都 （渋谷） - 全料理ジャンル : 2/2件 取得中...")},
        {"keyword",
         [](RunWindowTest& t) {
             t.TokyoAllGenres();
             t.W().txtWord->setText(U(" 焼き 鳥 "));
         },
         "keyword.csv",
         {{1, 1, kWaitStatus}},
         U("東京都 - 全料理ジャンル : 1/1件 取得中...")},
    };
    for (const GoldenRun& run : runs) {
        SCOPED_TRACE(run.name);
        steps_.clear();
        endStatus_.clear();
        dialogs_.shown.clear();
        site_.ClearRequests();
        OpenForRun();
        run.criteria(*this);
        dialogs_.answers = {false};
        Start(Out());
        ASSERT_TRUE(WaitForEnd());

        EXPECT_EQ(Csv(), Golden(run.golden));
        EXPECT_EQ(steps_, run.steps);
        EXPECT_EQ(endStatus_, run.endStatus);
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "question"}));
        EXPECT_EQ(dialogs_.shown[2].text, kDoneQuestion);
        EXPECT_EQ(dialogs_.shown[2].caption, U("処理終了"));
        EXPECT_TRUE(dialogs_.shown[2].defaultNo);
        EXPECT_EQ(W().Run().RunOutcome, 0);
        ExpectIdle();
    }
    // The keyword reached the site encoded in its path.
    EXPECT_EQ(RequestedPaths(site_).front(), "/SA13/lst/fwt%e7%84%bc%e3%81%8d+%e9%b3%a5/");
}

TEST_F(RunWindowTest, SaveDialogOffersTheDefaultNameAndTheFileGetsCsv) {
    struct Case {
        const char* name;
        int prefecture; // item of the area box; 0 all prefectures
        const char* chosen;
        const char* written;
        const char* offered;
    } cases[] = {
        {"no extension", 0, "list", "list.csv", "ズンベロリスト.csv"},
        {"upper and mixed case kept", 0, "list.CsV", "list.CsV", "ズンベロリスト.csv"},
        {"other extension keeps it", 0, "list.txt", "list.txt.csv", "ズンベロリスト.csv"},
        {"prefecture in the name", 13, "tokyo.csv", "tokyo.csv", "東京都_ズンベロリスト.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        OpenForRun();
        if (c.prefecture > 0) {
            PickArea(c.prefecture);
        }
        ClickEntryBox(0);
        ClickNodeBox(Node(5));
        Start(Folder() + c.chosen);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(ReadFile(Folder() + c.written), CsvHeader() + "\r\n");
        ASSERT_FALSE(dialogs_.shown.empty());
        EXPECT_EQ(dialogs_.shown[0].text, U("取得情報の保存先を指定してください|CSVファイル (*.csv)|") + U(c.offered));
    }
}

TEST_F(RunWindowTest, CompletionQuestionOpensTheFileOnYes) {
    struct Case {
        const char* name;
        bool answer;
        bool fileGone; // another program removed the file while the question was open
        std::vector<std::string> kinds;
    } cases[] = {
        {"No", false, false, {"save", "attention", "question"}},
        {"Yes", true, false, {"save", "attention", "question", "open"}},
        {"Yes, file gone", true, true, {"save", "attention", "question", "information"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        OpenForRun();
        TokyoAllGenres();
        dialogs_.answers = {c.answer};
        onBox = [this, &c](const Shown& box) {
            if (box.kind == "question" && c.fileGone) {
                std::filesystem::remove(Out());
            }
        };
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Kinds(), c.kinds);
        const Shown& last = dialogs_.shown.back();
        if (last.kind == "open") {
            EXPECT_EQ(last.text.toStdString(), Out());
        }
        if (last.kind == "information") {
            EXPECT_EQ(last.text, U("該当するファイルが見つかりませんでした。"));
            EXPECT_EQ(last.caption, U("処理終了"));
        }
        ExpectIdle();
    }
}

TEST_F(RunWindowTest, RunWithoutRowsSaysSoAndLeavesTheHeader) {
    OpenForRun();
    OsakaSushi();
    // A second run in the same window starts as the first did.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        dialogs_.shown.clear();
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "information"}));
        EXPECT_EQ(dialogs_.shown[2].text, U("条件に該当するデータは見つかりませんでした。"));
        EXPECT_EQ(dialogs_.shown[2].caption, U("検索終了"));
        EXPECT_EQ(W().Run().RunOutcome, 1);
        EXPECT_EQ(Csv(), CsvHeader() + "\r\n");
        ExpectIdle();
    }
    EXPECT_EQ(RequestedPaths(site_), (std::vector<std::string>{"/SA27/G003/", "/SA27/G003/"}));
}

TEST_F(RunWindowTest, SiteOutOfReachIsReported) {
    const RefusingPort gone;
    const std::string deadBase = gone.BaseUrl();
    SetBaseUrlLine("BaseUrl=" + deadBase);
    OpenForRun();
    TwoAreasThreeGenres();
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "information"}));
    EXPECT_EQ(dialogs_.shown[2].text,
              U("サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。"));
    EXPECT_EQ(dialogs_.shown[2].caption, U("Error"));
    EXPECT_EQ(W().Run().RunOutcome, 9);
    EXPECT_EQ(Csv(), CsvHeader() + "\r\n");
    ExpectIdle();
}

TEST_F(RunWindowTest, CancelDuringTheRun) {
    struct Case {
        const char* name;
        bool answer;
        std::vector<std::string> kinds;
        int lines; // of the golden file: header and whole rows
        int outcome;
    } cases[] = {
        {"Yes stops after the search in hand", true, {"save", "question"}, 3, 2},
        {"No lets the run go on", false, {"save", "question", "attention", "question"}, 8, 0},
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
                W().btnCancel->click();
                if (c.answer) {
                    W().btnCancel->click();
                }
            }
        };
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        onStep = nullptr;
        EXPECT_EQ(Kinds(), c.kinds);
        EXPECT_EQ(dialogs_.shown[1].text, U("取得処理を中断します。\nよろしいですか？"));
        EXPECT_EQ(dialogs_.shown[1].caption, U("中断確認"));
        EXPECT_FALSE(dialogs_.shown[1].defaultNo);
        EXPECT_EQ(Csv(), GoldenLines("two_areas_three_genres.csv", c.lines));
        EXPECT_EQ(W().Run().RunOutcome, c.outcome);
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
    EXPECT_EQ(RunUntilEnd(60000), 0);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "question", "question"}));
    EXPECT_EQ(dialogs_.shown[1].text, U("取得処理の実行中ですが終了しますか？"));
    EXPECT_EQ(dialogs_.shown[1].caption, U("終了確認"));
    EXPECT_FALSE(dialogs_.shown[1].defaultNo);
    EXPECT_EQ(W().Run().RunOutcome, 6);
    // The window was kept open until the end, and only Cancel was switched off.
    EXPECT_TRUE(W().isVisible());
    EXPECT_FALSE(W().btnCancel->isEnabled());
    EXPECT_FALSE(W().btnAction->isEnabled());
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

TEST_F(RunWindowTest, NoRunStartsWithoutItsPrerequisites) {
    struct Case {
        const char* name;
        std::function<void(RunWindowTest&)> setup;
        std::vector<std::string> kinds;
        const char* text;
        const char* caption;
    } cases[] = {
        {"no area",
         [](RunWindowTest& t) { t.ClickNodeBox(t.Node(5)); },
         {"information"},
         "取得する店舗地域を１つ以上選択してください。",
         "Error"},
        {"no genre",
         [](RunWindowTest& t) { t.ClickEntryBox(0); },
         {"information"},
         "取得する料理ジャンルを１つ以上選択してください。",
         "Error"},
        {"no base address",
         [](RunWindowTest& t) {
             t.SetBaseUrlLine("Other=1");
             t.TokyoAllGenres();
         },
         {"information"},
         "サイトのアドレスが設定されていません。\n管理者に確認してください。",
         "設定エラー"},
        {"empty base address",
         [](RunWindowTest& t) {
             t.SetBaseUrlLine("BaseUrl=");
             t.TokyoAllGenres();
         },
         {"information"},
         "サイトのアドレスが設定されていません。\n管理者に確認してください。",
         "設定エラー"},
        {"file in use",
         [](RunWindowTest& t) {
             // A folder of that name cannot be opened as a file, not even by root.
             std::filesystem::create_directory(t.Out());
             t.TokyoAllGenres();
         },
         {"save", "information"},
         "選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。",
         "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        dialogs_.fileNames.clear();
        SetBaseUrlLine("BaseUrl=" + site_.BaseUrl());
        OpenForRun();
        c.setup(*this);
        Start(Out());
        EXPECT_EQ(Kinds(), c.kinds);
        EXPECT_EQ(dialogs_.shown.back().text, U(c.text));
        EXPECT_EQ(dialogs_.shown.back().caption, U(c.caption));
        EXPECT_FALSE(W().Run().WorkerExists());
        EXPECT_EQ(site_.RequestCount(), 0U);
        ExpectIdle(false);
        std::filesystem::remove_all(Out());
    }
}

TEST_F(RunWindowTest, SettingsFileThatCannotBeReadStopsRunsAndRefreshesAndIsKept) {
    for (const BadSettingsFile& bad : BadSettingsFiles()) {
        SCOPED_TRACE(bad.name);
        std::filesystem::remove_all(SettingsPath());
        bad.make(SettingsPath());
        const auto before = std::filesystem::symlink_status(SettingsPath()).type();
        const std::string bytes = before == std::filesystem::file_type::regular ? ReadFile(SettingsPath()) : "";
        dialogs_.shown.clear();
        dialogs_.fileNames.clear();
        {
            const FifoWatchdog watchdog(SettingsPath());
            // Start-up reads the criteria from the file; the window opens with the defaults.
            OpenForRun();
            TokyoAllGenres();
            Start(Out());
            // The hidden refresh button, as a maintainer who shows it would press it.
            W().btnUpdateGunre->setEnabled(true);
            W().btnUpdateGunre->setVisible(true);
            QTest::mouseClick(W().btnUpdateGunre, Qt::LeftButton);
            EXPECT_TRUE(W().close());
            window_.reset();
            EXPECT_FALSE(watchdog.Fired()) << "the window waited on the settings file";
        }
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"information", "information"}));
        for (const Shown& box : dialogs_.shown) {
            EXPECT_EQ(box.text, U(bad.message));
            EXPECT_EQ(box.caption, U("設定エラー"));
        }
        EXPECT_EQ(site_.RequestCount(), 0U);
        EXPECT_FALSE(std::filesystem::exists(Out()));
        // Closing wrote no settings over it.
        EXPECT_EQ(std::filesystem::symlink_status(SettingsPath()).type(), before);
        if (before == std::filesystem::file_type::regular) {
            EXPECT_EQ(ReadFile(SettingsPath()), bytes);
        }
        EXPECT_FALSE(std::filesystem::exists(SettingsPath() + ".new"));
    }
}

TEST_F(RunWindowTest, FolderOfAnotherHarvestIsNotShared) {
    const std::string db = Folder() + "db/zbg_data.db";
    WriteFile(Out(), "kept");
    OpenForRun();
    TokyoAllGenres();
    {
        // zbg-harvest at work in this folder.
        const FolderLock other(db);
        ASSERT_TRUE(other.Held());
        Start(Out());
        EXPECT_EQ(Kinds(), std::vector<std::string>{"information"});
        EXPECT_EQ(dialogs_.shown.back().text,
                  U("このフォルダでは別の取得処理が実行中です。\n終了してから再度実行してください。"));
        EXPECT_EQ(dialogs_.shown.back().caption, U("Error"));
        EXPECT_FALSE(W().Run().WorkerExists());
        EXPECT_EQ(site_.RequestCount(), 0U);
        EXPECT_EQ(Csv(), "kept");
        ExpectIdle(false);
    }
    // Once it has ended the run starts, and holds the folder until its end.
    std::vector<bool> freeDuringRun;
    onStep = [&freeDuringRun, &db](int) { freeDuringRun.push_back(FolderLock(db).Held()); };
    dialogs_.shown.clear();
    dialogs_.answers = {false};
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(freeDuringRun, std::vector<bool>{false});
    EXPECT_EQ(Csv(), Golden("all_genres.csv"));
    EXPECT_TRUE(FolderLock(db).Held());
}

TEST_F(RunWindowTest, FileThatCannotBeWrittenIsReported) {
    // The chosen name leads to a device that is always full.
    const std::string full = Folder() + "full.csv";
    std::filesystem::create_symlink("/dev/full", full);
    OpenForRun();
    TokyoAllGenres();
    Start(full);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "information"}));
    EXPECT_EQ(dialogs_.shown[1].text, U("選択されたファイルへの書き込みができませんでした。"));
    EXPECT_EQ(dialogs_.shown[1].caption, U("Error"));
    ExpectIdle();
}

TEST_F(RunWindowTest, LockedDatabaseMidRunEndsItInOrder) {
    OpenForRun();
    TokyoSubAreasWithoutDuplicates();
    std::unique_ptr<HeldDatabase> lock;
    onStep = [this, &lock](int value) {
        if (value == 2) {
            lock = std::make_unique<HeldDatabase>(Folder() + "db/zbg_data.db", "BEGIN EXCLUSIVE");
        }
    };
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    lock.reset();
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "exception"}));
    EXPECT_TRUE(dialogs_.shown[1].text.contains(QStringLiteral("locked"))) << dialogs_.shown[1].text.toStdString();
    // The rows of the first search are whole; the second search wrote nothing.
    EXPECT_EQ(Csv(), GoldenLines("subareas_no_duplicates.csv", 3));
    ExpectIdle();
}

const QString kPageFileFault =
    QStringLiteral("作業ファイルに書き込めませんでした。\nディスクの空き容量と書き込み権限を確認してください。");

TEST_F(RunWindowTest, WhatFailsBeforeTheRunStartsNoWorkerAndLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const std::string& db)> fault; // held while Start runs
        const char* kind;
        QString text; // the box's text, or a part of an exception's text
    } cases[] = {
        {"database locked", [](const std::string& db) { return std::make_shared<HeldDatabase>(db, "BEGIN EXCLUSIVE"); },
         "exception", QStringLiteral("locked")},
        {"database not writable",
         [](const std::string& db) { return std::make_shared<HeldDatabase>(db, "BEGIN IMMEDIATE"); }, "exception",
         QStringLiteral("locked")},
        {"page file a folder with something in it",
         [](const std::string& db) {
             std::filesystem::create_directories(std::filesystem::path(db).parent_path() / "tmp.dat" / "kept");
             return std::shared_ptr<void>();
         },
         "information", kPageFileFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        WriteFile(Out(), "kept\r\n");
        OpenForRun();
        TokyoSubAreasWithoutDuplicates();
        {
            const std::shared_ptr<void> fault = c.fault(Folder() + "db/zbg_data.db");
            Start(Out());
        }
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", c.kind}));
        EXPECT_TRUE(dialogs_.shown[1].text.contains(c.text)) << dialogs_.shown[1].text.toStdString();
        if (std::string(c.kind) == "information") {
            EXPECT_EQ(dialogs_.shown[1].caption, U("Error"));
        }
        EXPECT_FALSE(W().Run().WorkerExists());
        EXPECT_EQ(site_.RequestCount(), 0U);
        EXPECT_EQ(Csv(), "kept\r\n");
        std::filesystem::remove_all(Folder() + "db/tmp.dat");
        ExpectIdle(false);
    }
}

TEST_F(RunWindowTest, PageFileThatCannotBeStoredMidRunEndsItWithItsBox) {
    OpenForRun();
    TwoAreasThreeGenres();
    // The page file is taken by a folder with something in it as the second search starts.
    onStep = [this](int value) {
        if (value == 2) {
            std::filesystem::remove(Folder() + "db/tmp.dat");
            std::filesystem::create_directories(Folder() + "db/tmp.dat/kept");
        }
    };
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "information"}));
    EXPECT_EQ(dialogs_.shown[1].text, kPageFileFault);
    EXPECT_EQ(dialogs_.shown[1].caption, U("Error"));
    EXPECT_EQ(Csv(), GoldenLines("two_areas_three_genres.csv", 3));
    std::filesystem::remove_all(Folder() + "db/tmp.dat");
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
    std::string StoppedCsv() const {
        const std::vector<std::string> golden = GoldenRows("all_genres.csv", site_.BaseUrl());
        return golden.at(0) + "\r\n" + golden.at(1) + "\r\n" + RowWithoutPage(golden.at(2)) + "\r\n";
    }

    std::atomic<bool> stalled_{false};
};

TEST_P(StalledSiteWindowTest, CancelEndsTheRunWithoutWaitingForTheSite) {
    OpenForRun();
    TokyoAllGenres();
    Start(Out());
    ASSERT_TRUE(WaitForStall());
    dialogs_.answers = {true};
    W().btnCancel->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !W().Run().WorkerExists(); }, 20000));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "question"}));
    EXPECT_EQ(W().Run().RunOutcome, 2);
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
    EXPECT_EQ(RunUntilEnd(20000), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !W().Run().WorkerExists(); }, 20000));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "question"}));
    EXPECT_EQ(W().Run().RunOutcome, 6);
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
            QTimer::singleShot(0, [this] { window_.reset(); });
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
