// Whole harvest runs through the real window: the start button, the worker against the local test
// site, the golden files, the save dialog and the completion question.

#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QListWidget>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "gui_fixture.h"
#include "harvest/csv_output.h"
#include "run_site.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"
#include "store/database.h"
#include "widgets/controls.h"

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
             t.ClickCheckBox(Find<QCheckBox>(t.W(), "chkArea"));
             t.ClickCheckBox(Find<QCheckBox>(t.W(), "chkItem"));
             t.ClickCheckBox(Find<QCheckBox>(t.W(), "chkNotrep"));
         },
         "both_all_with_duplicates.csv",
         {{1, 3, kWaitStatus},
          {2, 3, U("東京都 （銀座・有楽町） - 全料理ジャンル : 1/1件 取得中...")},
          {3, 3, U("東京都 （新宿） - 全料理ジャンル : 1/1件 取得中...")}},
         U("東京都 （渋谷） - 全料理ジャンル : 2/2件 取得中...")},
        {"keyword",
         [](RunWindowTest& t) {
             t.TokyoAllGenres();
             Find<QLineEdit>(t.W(), "txtWord")->setText(U(" 焼き 鳥 "));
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
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::RowsWritten);
        ExpectIdle();
    }
    // The keyword reached the site encoded in its path.
    EXPECT_EQ(RequestedPaths(site_).front(), "/SA13/lst/fwt%e7%84%bc%e3%81%8d+%e9%b3%a5/");
}

// An area the site has no page of is not searched, and the window says nothing of it: its searches
// show their counts as searches without shops do, and the run ends with the boxes of any run.
TEST_F(RunWindowTest, AnAreaWithoutAPageShowsNothingNew) {
    OpenForRun();
    ClickEntryBox(1); // 青森県: no path in these lists
    TwoAreasThreeGenres();
    dialogs_.answers = {false};
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
    EXPECT_EQ(steps_, (std::vector<Step>{{1, 9, kWaitStatus},
                                         {2, 9, U("青森県 - 串焼き : 0/0件 取得中...")},
                                         {3, 9, U("青森県 - 居酒屋 : 0/0件 取得中...")},
                                         {4, 9, U("青森県 - 寿司 : 0/0件 取得中...")},
                                         {5, 9, U("東京都 - 串焼き : 2/2件 取得中...")},
                                         {6, 9, U("東京都 - 居酒屋 : 2/3件 取得中...")},
                                         {7, 9, U("東京都 - 寿司 : 2/2件 取得中...")},
                                         {8, 9, U("大阪府 - 串焼き : 0/0件 取得中...")},
                                         {9, 9, U("大阪府 - 居酒屋 : 1/1件 取得中...")}}));
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "question"}));
    EXPECT_EQ(dialogs_.shown[2].text, kDoneQuestion);
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::RowsWritten);
    EXPECT_EQ(RequestedPaths(site_).front(), "/SA13/G001/RC0101/");
    ExpectIdle();
}

// The worker keeps the duplicate table through a connection of its own: the window's connection
// reads its lists while the worker's batch of shops is open, and the table ends with the run's shops.
TEST_F(RunWindowTest, TheWindowReadsItsListsWhileTheWorkerKeepsTheDuplicateTable) {
    OpenForRun();
    TokyoSubAreasWithoutDuplicates();
    const std::size_t subAreas = W().Db().ReadSubAreaNames(13).value().size();
    ASSERT_GT(subAreas, 0u);
    std::vector<std::size_t> readDuringRun;
    onStep = [this, &readDuringRun](int value) {
        if (value == 2) {
            readDuringRun.push_back(W().Db().ReadSubAreaNames(13).value().size());
        }
    };
    dialogs_.answers = {false};
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "question"}));
    EXPECT_EQ(readDuringRun, std::vector<std::size_t>{subAreas});
    EXPECT_EQ(Csv(), Golden("subareas_no_duplicates.csv"));
    // One shop a row: every shop written was recorded, and reached the file by the run's end.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Folder() + "db/zbg_data.db").c_str(), &db), SQLITE_OK);
    int shops = -1;
    sqlite3_exec(
        db, "SELECT COUNT(*) FROM T00_DATA",
        [](void* count, int, char** values, char**) {
            *static_cast<int*>(count) = std::stoi(values[0]);
            return 0;
        },
        &shops, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(static_cast<std::size_t>(shops), SplitLines(Csv()).size() - 1);
    ExpectIdle();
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
        // No folder remembered from the case before: the name alone is offered.
        SetBaseUrlLine("BaseUrl=" + site_.BaseUrl());
        OpenForRun();
        if (c.prefecture > 0) {
            PickArea(c.prefecture);
        }
        ClickEntryBox(0);
        ClickNodeBox(Node(5));
        Start(Folder() + c.chosen);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(ReadFile(Folder() + c.written), std::string(CsvHeader().bytes()) + "\r\n");
        ASSERT_FALSE(dialogs_.shown.empty());
        EXPECT_EQ(dialogs_.shown[0].text, U("取得情報の保存先を指定してください|sjis|") + U(c.offered));
    }
}

// The run goes to the site address checked at the start, even when the settings file loses it while
// the save dialog is open.
TEST_F(RunWindowTest, RunUsesTheAddressCheckedAtTheStart) {
    OpenForRun();
    TokyoAllGenres();
    onBox = [this](const Shown& box) {
        if (box.kind == "save") {
            SetBaseUrlLine("BaseUrl=");
        }
    };
    dialogs_.answers = {false};
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Csv(), Golden("all_genres.csv"));
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::RowsWritten);
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "question"}));
}

// The folder of the last file chosen is remembered in the settings file while it is still there and
// the file can hold its name; the offered name stays the default one.
TEST_F(RunWindowTest, SaveDialogOpensInTheFolderOfTheLastFileChosen) {
    for (const char* folder : {"out", "gone", "out\xe2\x98\x95"}) {
        std::filesystem::create_directory(Folder() + folder);
    }
    const QString offer = U("取得情報の保存先を指定してください|sjis|");
    const QString name = U("ズンベロリスト.csv");
    const std::string base = Folder().substr(0, Folder().size() - 1);
    struct Case {
        const char* chosen;
        QString offered;
        std::string remembered; // the folder the settings file keeps
    };
    const Case cases[] = {
        {"out/a.csv", name, base + "/out"},
        {"gone/b.csv", QString::fromStdString(Folder()) + U("out/") + name, base + "/gone"},
        // The folder went away meanwhile; the next one is a name CP932 cannot hold.
        {"out\xe2\x98\x95/c.csv", name, ""},
        {"d.csv", name, base},
    };
    OpenForRun();
    ClickEntryBox(0);
    ClickNodeBox(Node(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialogs_.shown.clear();
        Start(Folder() + c.chosen);
        ASSERT_TRUE(WaitForEnd());
        ASSERT_FALSE(dialogs_.shown.empty());
        EXPECT_EQ(dialogs_.shown[0].text, offer + c.offered);
        const std::string settings = ReadFile(SettingsPath());
        EXPECT_NE(settings.find("\r\nLastdir=" + c.remembered + "\r\n"), std::string::npos) << settings;
        std::filesystem::remove_all(Folder() + "gone");
    }
}

TEST_F(RunWindowTest, CompletionQuestionOpensTheFileOnYes) {
    struct Case {
        const char* name;
        bool answer;
        bool fileGone; // another program removed the file while the question was open
        std::vector<std::string> kinds;
        bool opens = true;        // the desktop has an application for the file
        bool launchFails = false; // its launcher then reports that it could not start one
    } cases[] = {
        {"No", false, false, {"save", "attention", "question"}},
        {"Yes", true, false, {"save", "attention", "question", "open"}},
        {"Yes, file gone", true, true, {"save", "attention", "question", "information"}},
        {"Yes, no application", true, false, {"save", "attention", "question", "open", "information"}, false},
        {"Yes, launcher fails", true, false, {"save", "attention", "question", "open", "information"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        OpenForRun();
        TokyoAllGenres();
        dialogs_.answers = {c.answer};
        dialogs_.documentsOpen = c.opens;
        dialogs_.launchFails = c.launchFails;
        bool idleAtLateBox = false;
        onBox = [this, &c, &idleAtLateBox](const Shown& box) {
            if (box.kind == "question" && c.fileGone) {
                std::filesystem::remove(Out());
            }
            if (box.kind == "information" && c.launchFails) {
                idleAtLateBox = !W().Run().InRun() && Find<QPushButton>(W(), "btnAction")->isEnabled();
            }
        };
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        // The launcher's report comes from the event loop, which went on meanwhile.
        if (c.launchFails) {
            EXPECT_TRUE(QTest::qWaitFor([this, &c] { return dialogs_.shown.size() >= c.kinds.size(); }, 20000));
            EXPECT_TRUE(idleAtLateBox);
        }
        EXPECT_EQ(Kinds(), c.kinds);
        const Shown& last = dialogs_.shown.back();
        if (last.kind == "open") {
            EXPECT_EQ(last.text.toStdString(), Out());
        }
        if (last.kind == "information") {
            EXPECT_EQ(last.text, c.fileGone ? U("該当するファイルが見つかりませんでした。")
                                            : U("ファイルを開くアプリケーションが見つかりませんでした。\n保存先: ") +
                                                  QString::fromStdString(Out()));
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
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::NothingFound);
        EXPECT_EQ(Csv(), std::string(CsvHeader().bytes()) + "\r\n");
        ExpectIdle();
    }
    EXPECT_EQ(RequestedPaths(site_), (std::vector<std::string>{"/SA27/G003/", "/SA27/G003/"}));
}

TEST_F(RunWindowTest, StartDuringTheCompletionBoxCannotDeadlock) {
    OpenForRun();
    TokyoAllGenres();
    const std::string second = Folder() + "second.csv";
    const HangGuard guard("a start during the completion box");
    bool startedFromTheBox = false;
    onBox = [this, &second, &startedFromTheBox](const Shown& box) {
        if (box.text == kDoneQuestion && !startedFromTheBox) {
            startedFromTheBox = true;
            // The start handler while the box is up, with a file to write: the run before is still
            // being ended, so no second run begins.
            dialogs_.fileNames.push_back(QString::fromStdString(second));
            W().btnActionClick();
        }
    };
    dialogs_.answers = {false};
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(startedFromTheBox);
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "question"}));
    EXPECT_EQ(Csv(), Golden("all_genres.csv"));
    EXPECT_FALSE(FileExists(second));
    ExpectIdle();

    // Afterwards the window starts the next run as usual.
    dialogs_.shown.clear();
    dialogs_.fileNames.clear();
    dialogs_.answers = {false};
    Start(second);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "attention", "question"}));
    EXPECT_EQ(ReadFile(second), Golden("all_genres.csv"));
    ExpectIdle();
}

} // namespace
} // namespace zbg::test
