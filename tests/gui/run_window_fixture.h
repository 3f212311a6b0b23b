#pragma once

// Whole runs through the real window against the local test site: the fixture of the run tests.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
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
#include <QToolButton>
#include <QTreeWidget>

#include "common/paths.h"
#include "common/site.h"
#include "function_probe.h"
#include "gui_fixture.h"
#include "run_site.h"
#include "shell/run_control.h"
#include "widgets/controls.h"

namespace zbg::test {

using Shown = ScriptedDialogs::Shown;

// The bar and the status label as a search starts, and the label at the end of the run.
struct Step {
    int value;
    int maximum;
    QString status;
    bool operator==(const Step&) const = default;
};

inline void PrintTo(const Step& step, std::ostream* out) {
    *out << step.value << "/" << step.maximum << " " << step.status.toStdString();
}

inline const QString kWaitStatus = QStringLiteral("ページ情報を取得中です。しばらくお待ちください。");
inline const QString kDoneQuestion = QStringLiteral("店舗情報の取得が完了しました。\n保存したファイルを開きますか？");
inline const QString kStopQuestion = QStringLiteral("取得処理を中断します。\nよろしいですか？");
inline const QString kCloseQuestion = QStringLiteral("取得処理の実行中ですが終了しますか？");

// Ends the test program when what it guards has not finished within the limit: a deadlock of the
// window's thread fails the suite instead of hanging it.
class HangGuard {
public:
    explicit HangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(20))
        : what_(std::move(what)), thread_([this, limit] { Watch(limit); }) {}
    ~HangGuard() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        thread_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what_.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};

// Holds the worker at the start of each search until the window has shown that search's step and
// a test's onStep has acted on it: the worker never waits for the window by itself, so without
// the gate a stop asked for at a step would land at a different point of the run each time.
class StepGate {
public:
    // Worker's thread, as a run starts: no step of it has been shown yet.
    void Begin() {
        const std::lock_guard lock(mutex_);
        shown_ = 0;
        open_ = false;
    }
    // Window's thread: the bar showed this value.
    void Shown(int value) {
        {
            const std::lock_guard lock(mutex_);
            shown_ = std::max(shown_, value);
        }
        changed_.notify_all();
    }
    // Worker's thread: waits until the window has shown value, or the gate was opened.
    void WaitShown(int value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this, value] { return open_ || shown_ >= value; });
    }
    // The rest of the run goes on without waiting: its window goes and shows nothing more.
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int shown_ = 0;
    bool open_ = false;
};

class RunWindowTest : public WindowTest {
public:
    using WindowTest::ClickCheckBox;
    using WindowTest::ClickEntryBox;
    using WindowTest::ClickNodeBox;
    using WindowTest::Node;
    using WindowTest::PickArea;
    using WindowTest::W;

    RunWindowTest() {
        Sql(ReadFile(TestSite::DefaultDataDir() + "/run/masters.sql"));
        ServeRunSite(site_);
        SetBaseUrlLine("BaseUrl=" + site_.BaseUrl());
    }
    ~RunWindowTest() override {
        // A run still going when the window goes is stopped wherever it is.
        gate_.Open();
        window_.reset();
    }

    void SetBaseUrlLine(const std::string& line) const { WriteFile(SettingsPath(), "[Site]\r\n" + line + "\r\n"); }

    // Ready before the start-up event, which may already resume a run.
    MainWindow& OpenForRun() {
        // A window left from before goes now, with its run if it has one.
        gate_.Open();
        // The label and the bar as the end of the run is reported (cleared once the window is idle).
        dialogs_.onShow = [this](const Shown& box) {
            if (window_ == nullptr) {
                return;
            }
            if (box.kind == "attention" || box.kind == "exception" || box.kind == "information") {
                endStatus_ = Find<StatusLabel>(W(), "lblStatus")->text();
                endBar_ = Find<QProgressBar>(W(), "prgBar")->value();
            }
            if (onBox) {
                onBox(box);
            }
        };
        tuning_.resultPauseMs = 0;
        tuning_.shopPauseMs = 0;
        probe_.at = [this](RunPoint point, int search) {
            if (point == RunPoint::Started) {
                gate_.Begin();
            }
            if (point == RunPoint::SearchBegun) {
                // The bar shows search + 1 once this search's step was taken.
                gate_.WaitShown(search + 1);
            }
            if (onProbe) {
                onProbe(point, search, *probe_.db);
            }
        };
        tuning_.probe = &probe_;
        return Open([this](MainWindow& w) {
            QObject::connect(Find<QProgressBar>(w, "prgBar"), &QProgressBar::valueChanged,
                             Find<QProgressBar>(w, "prgBar"), [this](int value) {
                                 if (value > 0 && window_ != nullptr) {
                                     steps_.push_back({value, Find<QProgressBar>(W(), "prgBar")->maximum(),
                                                       Find<StatusLabel>(W(), "lblStatus")->text()});
                                     if (onStep) {
                                         onStep(value);
                                     }
                                 }
                                 gate_.Shown(value);
                             });
        });
    }

    // The start button, with the save dialog answering file.
    void Start(const std::string& file) {
        dialogs_.fileNames.push_back(QFile::decodeName(QByteArray::fromStdString(file)));
        QTest::mouseClick(Find<QPushButton>(W(), "btnAction"), Qt::LeftButton);
    }

    bool WaitForEnd() {
        return QTest::qWaitFor([this] { return !W().Run().InRun(); }, 60000);
    }

    std::string Out() const { return Folder() + "out.csv"; }
    std::string Csv() const { return ReadFile(Out()); }
    std::string Golden(const std::string& name) const { return GoldenCsv(name, site_.BaseUrl()); }
    // The first lines of a golden file (header included), each with its CR LF.
    std::string GoldenLines(const std::string& name, int lines) const {
        const std::string golden = Golden(name);
        std::size_t end = 0;
        for (int line = 0; line < lines; ++line) {
            end = golden.find("\r\n", end) + 2;
        }
        return golden.substr(0, end);
    }

    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const Shown& box : dialogs_.shown) {
            kinds.push_back(box.kind);
        }
        return kinds;
    }

    // The window at rest: every control on but Cancel, nothing left of a run on screen.
    void ExpectIdle(bool afterRun = true) {
        MainWindow& w = W();
        for (QWidget* control : std::initializer_list<QWidget*>{
                 Find<QPushButton>(w, "btnAction"), Find<QPushButton>(w, "btnClear"), Find<QComboBox>(w, "cmbArea"),
                 Find<QCheckBox>(w, "chkArea"), Find<QCheckBox>(w, "chkItem"), Find<QCheckBox>(w, "chkNotrep"),
                 Find<QListWidget>(w, "clstArea"), Find<CheckTreeWidget>(w, "TreeView"),
                 Find<QToolButton>(w, "spbCollapse"), Find<QToolButton>(w, "spbExpand"), Find<QLabel>(w, "lblWord"),
                 Find<QLineEdit>(w, "txtWord")}) {
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        }
        EXPECT_FALSE(Find<QPushButton>(w, "btnCancel")->isEnabled());
        EXPECT_EQ(Find<QProgressBar>(w, "prgBar")->value(), 0);
        if (afterRun) {
            EXPECT_TRUE(Find<StatusLabel>(w, "lblStatus")->text().isEmpty());
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(w.Run().WorkerExists());
        EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
    }

    // Criteria of the golden runs, set by the user's own input.
    void TwoAreasThreeGenres() {
        ClickEntryBox(12);
        ClickEntryBox(26);
        for (int node : {1, 3, 5}) {
            ClickNodeBox(Node(node));
        }
    }
    void TokyoSubAreasWithoutDuplicates() {
        PickArea(13);
        ClickEntryBox(0);
        ClickEntryBox(2);
        ClickNodeBox(Node(0));
        ClickCheckBox(Find<QCheckBox>(W(), "chkNotrep"));
    }
    void TokyoAllGenres() {
        ClickEntryBox(12);
        ClickCheckBox(Find<QCheckBox>(W(), "chkItem"));
    }
    void OsakaSushi() {
        ClickEntryBox(26);
        ClickNodeBox(Node(5));
    }

    TestSite site_;
    std::vector<Step> steps_;
    QString endStatus_;
    int endBar_ = -1;
    // On the window's thread as the bar shows a search's step; the worker waits meanwhile.
    std::function<void(int)> onStep;
    // On the worker's thread at each named moment of the crawl, with the worker's database.
    std::function<void(RunPoint, int, Database&)> onProbe;
    std::function<void(const Shown&)> onBox;
    StepGate gate_;
    FunctionProbe probe_;
};

inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace zbg::test
