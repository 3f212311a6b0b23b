// Runs through the real window that fail or never start: an unreachable site, missing prerequisites,
// settings, folder and file faults, and faults in the middle of a run.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "common/folder_lock.h"
#include "common/paths.h"
#include "gui_fixture.h"
#include "harvest/csv_output.h"
#include "refusing_port.h"
#include "run_site.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"
#include "store/database.h"
#include "widgets/controls.h"

namespace zbg::test {
namespace {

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
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::SiteUnreachable);
    // Nothing of the run's progress stands behind its box.
    EXPECT_EQ(endStatus_, QString());
    EXPECT_EQ(endBar_, 0);
    // No page was read: the run wrote nothing into the file (a file the set-up made is gone).
    EXPECT_FALSE(W().Run().LastEnd().outputWritten);
    EXPECT_TRUE(!FileExists(Out()) || Csv().empty());
    ExpectIdle();
}

TEST_F(RunWindowTest, NoRunStartsWithoutItsPrerequisites) {
    struct Case {
        const char* name;
        std::function<void(RunWindowTest&)> setup;
        std::vector<std::string> kinds;
        std::string text;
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
        {"output is a folder",
         [](RunWindowTest& t) {
             // A folder of that name cannot be the run's file, not even for root.
             std::filesystem::create_directory(t.Out());
             t.TokyoAllGenres();
         },
         {"save", "information"},
         "出力ファイルの名前がフォルダを指しています: " + Out(),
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
        EXPECT_EQ(dialogs_.shown.back().text, U(c.text.c_str()));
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
            Find<QPushButton>(W(), "btnUpdateGunre")->setEnabled(true);
            Find<QPushButton>(W(), "btnUpdateGunre")->setVisible(true);
            QTest::mouseClick(Find<QPushButton>(W(), "btnUpdateGunre"), Qt::LeftButton);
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
    const ProgramFolder folder(Folder());
    WriteFile(Out(), "kept");
    OpenForRun();
    TokyoAllGenres();
    {
        // zbg-harvest at work in this folder.
        const FolderLock other(folder);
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
    onStep = [&freeDuringRun, &folder](int) { freeDuringRun.push_back(FolderLock(folder).Held()); };
    dialogs_.shown.clear();
    dialogs_.answers = {false};
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(freeDuringRun, std::vector<bool>{false});
    EXPECT_EQ(Csv(), Golden("all_genres.csv"));
    EXPECT_TRUE(FolderLock(folder).Held());
}

TEST_F(RunWindowTest, FileThatLeadsToADeviceIsRefusedBeforeTheRun) {
    // The chosen name leads to a device that is always full: no run writes there.
    const std::string full = Folder() + "full.csv";
    std::filesystem::create_symlink("/dev/full", full);
    OpenForRun();
    TokyoAllGenres();
    Start(full);
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "information"}));
    EXPECT_EQ(dialogs_.shown[1].text, U("出力ファイルが通常のファイルではありません: /dev/full"));
    EXPECT_EQ(dialogs_.shown[1].caption, U("Error"));
    EXPECT_FALSE(W().Run().WorkerExists());
    EXPECT_EQ(site_.RequestCount(), 0U);
    EXPECT_TRUE(std::filesystem::is_symlink(full));
    ExpectIdle(false);
}

TEST_F(RunWindowTest, LockedDatabaseMidRunEndsItInOrder) {
    OpenForRun();
    TokyoSubAreasWithoutDuplicates();
    std::unique_ptr<HeldDatabase> lock;
    // Another program takes the file as the second search begins.
    onProbe = [this, &lock](RunPoint point, int search, Database& db) {
        if (point == RunPoint::SearchBegun && search == 1) {
            // The shops the worker recorded so far reach the file first, as their batch would in time.
            ASSERT_TRUE(db.SaveShops());
            lock = std::make_unique<HeldDatabase>(Folder() + "db/zbg_data.db", "BEGIN EXCLUSIVE");
        }
    };
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    lock.reset();
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "exception"}));
    EXPECT_TRUE(dialogs_.shown[1].text.contains(QStringLiteral("locked"))) << dialogs_.shown[1].text.toStdString();
    EXPECT_EQ(endStatus_, QString());
    EXPECT_EQ(endBar_, 0);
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
    EXPECT_EQ(endStatus_, QString());
    EXPECT_EQ(endBar_, 0);
    EXPECT_EQ(Csv(), GoldenLines("two_areas_three_genres.csv", 3));
    std::filesystem::remove_all(Folder() + "db/tmp.dat");
    ExpectIdle();
}

} // namespace
} // namespace zbg::test
