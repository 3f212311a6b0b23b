// Unfinished runs through the window: the question at start and in the save dialog, answered
// either way, against journals that real runs left when they were stopped on the way.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "harvest/journal.h"
#include "run_window_fixture.h"

namespace zbg::test {
namespace {

// The question names the file whose run it would continue.
QString ResumeQuestion(const std::string& file) {
    return QStringLiteral("前回の取得は途中で終了しています。\n保存先: ") +
           QFile::decodeName(QByteArray::fromStdString(file)) + QStringLiteral("\n続きから再開しますか？");
}
const QString kResumeCaption = QStringLiteral("取得の再開");

class ResumeWindowTest : public RunWindowTest {
public:
    ResumeWindowTest() {
        // While stallShop_ is set the second shop's page stalls in its body, far beyond the waits.
        const std::string page = site_.Fixture("run/str1007.html");
        site_.Handle("/str1007/", [this, page](const RecordedRequest&) {
            Reply reply;
            reply.body = page;
            if (stallShop_) {
                stalled_ = true;
                reply.fault = Fault::StallInBody;
                reply.claimedLength = page.size() + 100;
                reply.stallFor = std::chrono::seconds(120);
            }
            return reply;
        });
    }

    std::string Journal(const std::string& file) const { return JournalPath(file); }

    // A run of the two areas by three genres into file, cancelled as its search `at` starts, in
    // a window of its own that then goes. With resume the window first continues the unfinished
    // run of the file.
    void CancelAtSearch(const std::string& file, int at, bool resume = false) {
        dialogs_.answers = resume ? std::deque<bool>{true, true} : std::deque<bool>{true};
        onStep = [this, at](int value) {
            if (value == at) {
                Find<QPushButton>(W(), "btnCancel")->click();
            }
        };
        OpenForRun();
        if (!resume) {
            TwoAreasThreeGenres();
            Start(file);
        }
        ASSERT_TRUE(WaitForEnd());
        onStep = nullptr;
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::Stopped);
        window_.reset();
        ASSERT_TRUE(FileExists(Journal(file)));
    }

    // The same run, the window closed as search `at` starts: the program ends once the run has.
    void CloseAtSearch(const std::string& file, int at, bool resume = false) {
        dialogs_.answers = resume ? std::deque<bool>{true, true} : std::deque<bool>{true};
        onStep = [this, at](int value) {
            if (value == at) {
                W().close();
            }
        };
        OpenForRun();
        if (!resume) {
            TwoAreasThreeGenres();
            Start(file);
        }
        // The close was taken: the program ends with the run.
        EXPECT_EQ(RunUntilEnd(60000), 0);
        ASSERT_TRUE(WaitForEnd());
        onStep = nullptr;
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::Stopped);
        EXPECT_EQ(W().Run().Phase(), RunPhase::Closed);
        window_.reset();
        ASSERT_TRUE(FileExists(Journal(file)));
    }

    // The run of all genres in Tokyo, cancelled while the site stalls on its second shop's page.
    void CancelDuringAShopPage(const std::string& file) {
        stallShop_ = true;
        OpenForRun();
        TokyoAllGenres();
        Start(file);
        ASSERT_TRUE(QTest::qWaitFor([this] { return stalled_.load(); }, 20000));
        dialogs_.answers = {true};
        Find<QPushButton>(W(), "btnCancel")->click();
        ASSERT_TRUE(WaitForEnd());
        stallShop_ = false;
        window_.reset();
        ASSERT_TRUE(FileExists(Journal(file)));
    }

    // The two areas by three genres, the window destroyed as the second search starts: the worker
    // is stopped wherever it is.
    void WindowGoesDuringTheRun(const std::string& file) {
        bool going = false;
        onStep = [this, &going](int value) {
            if (value == 2 && !going) {
                going = true;
                QTimer::singleShot(0, [this] {
                    gate_.Open();
                    window_.reset();
                });
            }
        };
        OpenForRun();
        TwoAreasThreeGenres();
        Start(file);
        ASSERT_TRUE(QTest::qWaitFor([this] { return window_ == nullptr; }, 60000));
        onStep = nullptr;
        ASSERT_TRUE(FileExists(Journal(file)));
    }

    // Whether any request since the last ClearRequests went to path.
    bool Requested(const std::string& path) const {
        const std::vector<std::string> paths = RequestedPaths(site_);
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

    void ExpectResumeQuestion(const Shown& box, const std::string& file) const {
        EXPECT_EQ(box.kind, "question");
        EXPECT_EQ(box.text, ResumeQuestion(file));
        EXPECT_EQ(box.caption, kResumeCaption);
        EXPECT_FALSE(box.defaultNo);
    }

    std::atomic<bool> stallShop_{false};
    std::atomic<bool> stalled_{false};
};

TEST_F(ResumeWindowTest, YesAtStartFinishesTheRunAsIfItHadNeverStopped) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(ResumeWindowTest&, const std::string&)> interrupt;
        const char* golden;
        int searches;
        const char* notAgain; // a page of the run's done part, not read again
    } cases[] = {
        {"cancelled as the second search starts", "out.csv",
         [](ResumeWindowTest& t, const std::string& file) { t.CancelAtSearch(file, 2); }, "two_areas_three_genres.csv",
         6, "/SA13/G001/RC0101/"},
        {"cancelled twice, the second time in the resumed run", "東京都_ズンベロリスト.csv",
         [](ResumeWindowTest& t, const std::string& file) {
             t.CancelAtSearch(file, 2);
             t.CancelAtSearch(file, 4, true);
         },
         "two_areas_three_genres.csv", 6, "/SA13/G002/"},
        {"cancelled while a shop page stalls", "out.csv",
         [](ResumeWindowTest& t, const std::string& file) { t.CancelDuringAShopPage(file); }, "all_genres.csv", 1,
         "/str1001/"},
        {"window gone during the run", "out.csv",
         [](ResumeWindowTest& t, const std::string& file) { t.WindowGoesDuringTheRun(file); },
         "two_areas_three_genres.csv", 6, "/SA13/G001/RC0101/"},
        // Last: closing saves the criteria, which the next window would load.
        {"window closed, then closed again in the resumed run", "out.csv",
         [](ResumeWindowTest& t, const std::string& file) {
             t.CloseAtSearch(file, 2);
             t.CloseAtSearch(file, 4, true);
         },
         "two_areas_three_genres.csv", 6, "/SA13/G002/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Folder() + c.file;
        c.interrupt(*this, file);
        ASSERT_FALSE(HasFailure());
        EXPECT_NE(ReadFile(file), Golden(c.golden));
        EXPECT_NE(ReadFile(SettingsPath()).find("Lastfile=" + ToCp932(file).takeBytes() + "\r\n"), std::string::npos);

        site_.ClearRequests();
        steps_.clear();
        dialogs_.shown.clear();
        // Yes to continue, and Yes to open the finished file: the one the resumed run wrote.
        dialogs_.answers = {true, true};
        // As the first search of the resumed run is counted the window is in its run state.
        std::vector<bool> runControls;
        onStep = [this, &runControls](int) {
            if (runControls.empty()) {
                runControls = {
                    Find<QPushButton>(W(), "btnAction")->isEnabled(), Find<QPushButton>(W(), "btnClear")->isEnabled(),
                    Find<QLineEdit>(W(), "txtWord")->isEnabled(), Find<QPushButton>(W(), "btnCancel")->isEnabled()};
            }
        };
        OpenForRun();
        ASSERT_TRUE(WaitForEnd());
        onStep = nullptr;

        EXPECT_EQ(ReadFile(file), Golden(c.golden));
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"question", "attention", "question", "open"}));
        ExpectResumeQuestion(dialogs_.shown[0], file);
        EXPECT_EQ(dialogs_.shown[2].text, kDoneQuestion);
        EXPECT_EQ(dialogs_.shown[3].text, QFile::decodeName(QByteArray::fromStdString(file)));
        EXPECT_EQ(runControls, (std::vector<bool>{false, false, false, true}));
        // Progress counts every search of the run, those done before the stop first.
        ASSERT_EQ(steps_.size(), static_cast<std::size_t>(c.searches));
        for (int i = 0; i < c.searches; ++i) {
            EXPECT_EQ(steps_[i].value, i + 1);
            EXPECT_EQ(steps_[i].maximum, c.searches);
        }
        EXPECT_FALSE(Requested(c.notAgain));
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(W().Run().OutputPath(), file);
        EXPECT_FALSE(std::filesystem::exists(Journal(file)));
        ExpectIdle();

        // A run that ended is not offered again.
        dialogs_.shown.clear();
        OpenForRun();
        EXPECT_TRUE(dialogs_.shown.empty());
        window_.reset();
    }
}

TEST_F(ResumeWindowTest, NoAtStartRemovesTheJournalAndNothingElse) {
    CancelAtSearch(Out(), 2);
    ASSERT_FALSE(HasFailure());
    const std::string csv = Csv();
    const std::string settings = ReadFile(SettingsPath());
    site_.ClearRequests();
    dialogs_.shown.clear();
    dialogs_.answers = {false};
    OpenForRun();
    ASSERT_EQ(Kinds(), std::vector<std::string>{"question"});
    ExpectResumeQuestion(dialogs_.shown[0], Out());
    EXPECT_FALSE(std::filesystem::exists(Journal(Out())));
    EXPECT_EQ(Csv(), csv);
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
    EXPECT_EQ(site_.RequestCount(), 0U);
    EXPECT_FALSE(W().Run().WorkerExists());
    ExpectIdle(false);
    // Nothing left to offer at the next start.
    window_.reset();
    dialogs_.shown.clear();
    OpenForRun();
    EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(ResumeWindowTest, FileWithAJournalChosenInTheSaveDialog) {
    struct Case {
        const char* name;
        bool resume;
        const char* golden; // what the file holds at the end
    } cases[] = {
        // The journal's criteria, not the controls' (all genres in Tokyo).
        {"Yes continues the journaled run", true, "two_areas_three_genres.csv"},
        {"No replaces the file with a run of the controls' criteria", false, "all_genres.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelAtSearch(Out(), 2);
        ASSERT_FALSE(HasFailure());
        // Without the remembered file no question comes at start.
        SetBaseUrlLine("BaseUrl=" + site_.BaseUrl());
        dialogs_.shown.clear();
        dialogs_.answers = {c.resume, false};
        OpenForRun();
        EXPECT_TRUE(dialogs_.shown.empty());
        TokyoAllGenres();
        site_.ClearRequests();
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "question", "attention", "question"}));
        ExpectResumeQuestion(dialogs_.shown[1], Out());
        EXPECT_EQ(dialogs_.shown[3].text, kDoneQuestion);
        EXPECT_EQ(Csv(), Golden(c.golden));
        if (c.resume) {
            // Continued, not started again.
            EXPECT_FALSE(Requested("/SA13/G001/RC0101/"));
        }
        EXPECT_FALSE(std::filesystem::exists(Journal(Out())));
        EXPECT_NE(ReadFile(SettingsPath()).find("Lastfile=" + Out() + "\r\n"), std::string::npos);
        ExpectIdle();
        window_.reset();
    }
}

// A resumed run goes on in its journal's kind: not the type left in the save dialog, nor the one
// the settings file keeps for the next dialog.
TEST_F(ResumeWindowTest, AResumedRunKeepsItsJournaledKind) {
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "offered at start" : "file chosen in the save dialog");
        // A run of the Shift-JIS type (the first round left UTF-8 remembered for the dialog).
        dialogs_.kinds = {OutputKind::Sjis};
        CancelAtSearch(Out(), 2);
        ASSERT_FALSE(HasFailure());
        std::string settings = ReadFile(SettingsPath());
        if (atStart) {
            const std::size_t kept = settings.find("OutputKind=sjis\r\n");
            ASSERT_NE(kept, std::string::npos);
            settings.replace(kept, 15, "OutputKind=utf8");
            WriteFile(SettingsPath(), settings);
        } else {
            SetBaseUrlLine("BaseUrl=" + site_.BaseUrl());
        }
        dialogs_.shown.clear();
        dialogs_.answers = {true, false};
        OpenForRun();
        if (!atStart) {
            // The controls' criteria differ; the journal's are taken.
            TokyoAllGenres();
            dialogs_.kinds = {OutputKind::Utf8};
            Start(Out());
        }
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Kinds(), atStart ? (std::vector<std::string>{"question", "attention", "question"})
                                   : (std::vector<std::string>{"save", "question", "attention", "question"}));
        EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::RowsWritten);
        EXPECT_EQ(W().Run().OutputPath(), Out());
        EXPECT_EQ(W().Run().OutputKindOfRun(), OutputKind::Sjis);
        window_.reset();
    }
}

TEST_F(ResumeWindowTest, JournalThatCannotBeResumedIsReportedAndLeftAsItIs) {
    CancelAtSearch(Out(), 2);
    ASSERT_FALSE(HasFailure());
    const std::string journal = ReadFile(Journal(Out()));
    const std::string csv = Csv();
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const std::string& journal)> damage;
        bool fromSaveDialog;
        bool loads = false; // whole, but not to be followed
    } cases[] = {
        {"not a journal", [](const std::string& path, const std::string&) { WriteFile(path, "not a journal\n"); },
         false},
        {"empty", [](const std::string& path, const std::string&) { WriteFile(path, ""); }, false},
        {"cut inside its first line",
         [](const std::string& path, const std::string& bytes) { WriteFile(path, bytes.substr(0, 5)); }, false},
        {"a folder",
         [](const std::string& path, const std::string&) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         false},
        // An address the site setting refuses; were it followed, nothing would answer there.
        {"a site address the setting refuses",
         [this](const std::string& path, const std::string& bytes) {
             const std::string site = "\nsite\tt:" + site_.BaseUrl() + "\t";
             ASSERT_NE(bytes.find(site), std::string::npos);
             WriteFile(path, RechainJournal(ReplaceAll(bytes, site, "\nsite\tt:ftp://127.0.0.1:1\t")));
         },
         false, true},
        {"not a journal, chosen in the save dialog",
         [](const std::string& path, const std::string&) { WriteFile(path, "not a journal\n"); },
         true}, // last: it drops the remembered file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Journal(Out());
        std::filesystem::remove_all(path);
        c.damage(path, journal);
        const bool folder = std::filesystem::is_directory(path);
        const std::string damaged = folder ? "" : ReadFile(path);
        const Result<ResumeState> loaded = LoadJournal(Out());
        ASSERT_EQ(loaded.has_value(), c.loads) << (loaded ? std::string() : loaded.error().text);
        const std::string problem = loaded ? std::string() : loaded.error().text;
        const QString message =
            c.loads ? U("取得の記録のサイトのアドレスが正しくありません: ") + QString::fromStdString(path)
                    : QString::fromStdString(problem);
        ASSERT_FALSE(message.isEmpty());

        site_.ClearRequests();
        dialogs_.shown.clear();
        dialogs_.answers = {true};
        std::vector<std::string> kinds = {"question", "information"};
        if (c.fromSaveDialog) {
            // Without the remembered file no question comes at start.
            SetBaseUrlLine("BaseUrl=" + site_.BaseUrl());
            OpenForRun();
            ASSERT_TRUE(dialogs_.shown.empty());
            TokyoAllGenres();
            Start(Out());
            kinds.insert(kinds.begin(), "save");
        } else {
            OpenForRun();
        }
        ASSERT_EQ(Kinds(), kinds);
        ExpectResumeQuestion(dialogs_.shown[kinds.size() - 2], Out());
        EXPECT_EQ(dialogs_.shown.back().text, message);
        EXPECT_EQ(dialogs_.shown.back().caption, U("Error"));
        EXPECT_FALSE(W().Run().WorkerExists());
        EXPECT_EQ(site_.RequestCount(), 0U);
        EXPECT_EQ(Csv(), csv);
        EXPECT_EQ(std::filesystem::is_directory(path), folder);
        if (!folder) {
            EXPECT_EQ(ReadFile(path), damaged);
        }
        ExpectIdle(false);
        window_.reset();
    }
}

TEST_F(ResumeWindowTest, FileNameTheSettingsCannotHoldIsNotOfferedAtStart) {
    // CP932 has no "é": the settings file, CP932 text, cannot name the file.
    const std::string file = Folder() + "café.csv";
    CancelAtSearch(file, 2);
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(ReadFile(SettingsPath()).find("Lastfile=\r\n"), std::string::npos);
    dialogs_.shown.clear();
    OpenForRun();
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_TRUE(FileExists(Journal(file)));
}

} // namespace
} // namespace zbg::test
