// Taskbar progress over a private session bus that the test starts and stops.

#include <csignal>
#include <functional>
#include <iterator>
#include <sys/types.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "child_process.h"
#include "driven_clock.h"
#include "gui_fixture.h"
#include "run_site.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"
#include "taskbar/w7taskbar.h"

namespace zbg::test {
namespace {

// Collects the launcher-entry signals it receives.
class LauncherListener : public QObject {
    Q_OBJECT

public:
    struct Update {
        QString appUri;
        QVariantMap properties;
    };
    std::vector<Update> updates;

    // A bus connection still holds on to this listener: it watches the listener's end until the
    // connection itself is gone.
    bool HeldByABus() const { return receivers(SIGNAL(destroyed(QObject*))) > 0; }

public Q_SLOTS:
    void OnUpdate(const QString& appUri, const QVariantMap& properties) { updates.push_back({appUri, properties}); }
};

// Drops the named bus connection and waits until it is gone: the listener it was handed is read on
// the bus's own thread until then, so it must not go first.
void DropConnection(const QString& name, const LauncherListener& listener) {
    QDBusConnection::disconnectFromBus(name);
    EXPECT_TRUE(QTest::qWaitFor([&listener] { return !listener.HeldByABus(); }, 10000))
        << "the bus connection " << name.toStdString() << " still holds its listener";
}

// A session bus of our own for one test: started with the test, killed at its end.
class PrivateBus {
public:
    PrivateBus() {
        const std::string printed = folder_.File("bus.txt");
        ChildProcess daemon;
        if (!daemon.Start("dbus-daemon", {"--session", "--print-address=1", "--print-pid=1", "--fork"}, {}, printed) ||
            !daemon.WaitForEnd(std::chrono::seconds(30)) || daemon.ExitCode() != 0) {
            return;
        }
        // The address line, then the pid line of the daemon that stays.
        QStringList lines;
        const bool bothLines = QTest::qWaitFor(
            [&] {
                lines = QString::fromStdString(ReadFile(printed)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                return lines.size() >= 2;
            },
            30000);
        if (bothLines) {
            address = lines[0].trimmed();
            pid = lines[1].trimmed().toInt();
        }
    }
    ~PrivateBus() {
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address;
    int pid = 0;

private:
    TempFolder folder_;
};

TEST(TaskbarTest, ProgressValuesAndTheClearArriveOnTheSessionBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const SessionBusAddress session(bus.address);

    LauncherListener listener;
    {
        QDBusConnection receiver = QDBusConnection::connectToBus(bus.address, QStringLiteral("listener"));
        ASSERT_TRUE(receiver.isConnected());
        ASSERT_TRUE(receiver.connect(QString(), QString::fromLatin1(kLauncherObjectPath),
                                     QString::fromLatin1(kLauncherInterface), QStringLiteral("Update"), &listener,
                                     SLOT(OnUpdate(QString, QVariantMap))));
        // A round trip, so the bus has the match rule before anything is sent.
        receiver.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));

        ASSERT_TRUE(InitializeTaskbarAPI());
        EXPECT_TRUE(InitializeTaskbarAPI());
        for (std::uint64_t done = 1; done <= 4; ++done) {
            EXPECT_TRUE(SetTaskbarProgressValue(done, 4));
        }
        EXPECT_TRUE(SetTaskbarProgressState(TaskbarProgress::None));
        // The other states, and a value outside the enumeration, which means no progress.
        for (TaskbarProgress state : {TaskbarProgress::Indeterminate, TaskbarProgress::Normal, TaskbarProgress::Error,
                                      TaskbarProgress::Paused, static_cast<TaskbarProgress>(7)}) {
            EXPECT_TRUE(SetTaskbarProgressState(state));
        }
        EXPECT_TRUE(QTest::qWaitFor([&listener] { return listener.updates.size() >= 10; }, 10000));
    }
    DropConnection(QStringLiteral("listener"), listener);

    ASSERT_EQ(listener.updates.size(), 10u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const LauncherListener::Update& update = listener.updates[i];
        EXPECT_EQ(update.appUri, QStringLiteral("application://zbg.desktop"));
        EXPECT_DOUBLE_EQ(update.properties.value(QStringLiteral("progress")).toDouble(), (i + 1) / 4.0);
        EXPECT_TRUE(update.properties.value(QStringLiteral("progress-visible")).toBool());
    }
    const QVariantMap& cleared = listener.updates[4].properties;
    EXPECT_TRUE(cleared.contains(QStringLiteral("progress-visible")));
    EXPECT_FALSE(cleared.value(QStringLiteral("progress-visible")).toBool());
    EXPECT_FALSE(cleared.contains(QStringLiteral("progress")));
    struct Shown {
        bool visible;
        bool urgent;
    };
    const Shown states[] = {{true, false}, {true, false}, {true, true}, {true, false}, {false, false}};
    for (std::size_t i = 0; i < std::size(states); ++i) {
        SCOPED_TRACE(i);
        const QVariantMap& properties = listener.updates[5 + i].properties;
        EXPECT_EQ(properties.value(QStringLiteral("progress-visible")).toBool(), states[i].visible);
        EXPECT_EQ(properties.value(QStringLiteral("urgent")).toBool(), states[i].urgent);
    }
}

TEST(TaskbarTest, WithoutASessionBusNothingIsHeldAndEveryCallAnswersFalse) {
    const SessionBusAddress session(kNoSessionBus);
    EXPECT_FALSE(InitializeTaskbarAPI());
    EXPECT_FALSE(SetTaskbarProgressValue(1, 4));
    EXPECT_FALSE(SetTaskbarProgressState(TaskbarProgress::None));
}

TEST_F(WindowTest, TaskbarAvailableFollowsTheSessionBus) {
    // The bus first: a process is best started before the bus library's threads exist.
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    {
        const SessionBusAddress session(kNoSessionBus);
        EXPECT_FALSE(Open().TaskbarAvailable());
        window_.reset();
    }
    const SessionBusAddress session(bus.address);
    EXPECT_TRUE(Open().TaskbarAvailable());
}

TEST_F(WindowTest, RunShowsOneTaskbarValuePerSearchThenClearsIt) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const SessionBusAddress session(bus.address);
    TestSite site;
    ServeRunSite(site);
    Sql(ReadFile(TestSite::DefaultDataDir() + "/run/masters.sql"));
    WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + site.BaseUrl() + "\r\n");

    LauncherListener listener;
    {
        QDBusConnection receiver = QDBusConnection::connectToBus(bus.address, QStringLiteral("run-listener"));
        ASSERT_TRUE(receiver.isConnected());
        ASSERT_TRUE(receiver.connect(QString(), QString::fromLatin1(kLauncherObjectPath),
                                     QString::fromLatin1(kLauncherInterface), QStringLiteral("Update"), &listener,
                                     SLOT(OnUpdate(QString, QVariantMap))));
        receiver.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));

        tuning_.resultPauseMs = 0;
        tuning_.shopPauseMs = 0;
        ASSERT_TRUE(Open().TaskbarAvailable());
        // Two prefectures by two genres: four searches.
        ClickEntryBox(12);
        ClickEntryBox(26);
        ClickNodeBox(Node(1));
        ClickNodeBox(Node(5));
        dialogs_.fileNames = {QString::fromStdString(Folder() + "out.csv")};
        dialogs_.answers = {false};
        QTest::mouseClick(Find<QPushButton>(W(), "btnAction"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !W().Run().InRun(); }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([&listener] { return listener.updates.size() >= 5; }, 10000));
    }
    DropConnection(QStringLiteral("run-listener"), listener);

    ASSERT_EQ(listener.updates.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(listener.updates[i].properties.value(QStringLiteral("progress")).toDouble(), (i + 1) / 4.0);
    }
    EXPECT_FALSE(listener.updates[4].properties.value(QStringLiteral("progress-visible")).toBool());
    EXPECT_FALSE(listener.updates[4].properties.contains(QStringLiteral("progress")));
}

// Runs through the window whose taskbar progress goes to a private session bus.
class TaskbarRunTest : public RunWindowTest {
protected:
    TaskbarRunTest() {
        QDBusConnection receiver = QDBusConnection::connectToBus(bus_.address, kListener);
        receiver.connect(QString(), QString::fromLatin1(kLauncherObjectPath), QString::fromLatin1(kLauncherInterface),
                         QStringLiteral("Update"), &listener_, SLOT(OnUpdate(QString, QVariantMap)));
        receiver.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    }
    ~TaskbarRunTest() override {
        window_.reset();
        DropConnection(kListener, listener_);
    }

    void SetUp() override { ASSERT_FALSE(bus_.address.isEmpty()) << "dbus-daemon did not start"; }

    // The run's progress was shown, and the last update takes it off again.
    void ExpectCleared() {
        const auto cleared = [this] {
            return !listener_.updates.empty() &&
                   !listener_.updates.back().properties.value(QStringLiteral("progress-visible")).toBool();
        };
        EXPECT_TRUE(QTest::qWaitFor(cleared, 10000)) << "the taskbar still shows the run's progress";
        ASSERT_FALSE(listener_.updates.empty());
        EXPECT_TRUE(listener_.updates.front().properties.contains(QStringLiteral("progress")));
        EXPECT_FALSE(listener_.updates.back().properties.contains(QStringLiteral("progress")));
    }

    const QString kListener = QStringLiteral("run-end-listener");
    PrivateBus bus_;
    const SessionBusAddress session_{bus_.address};
    LauncherListener listener_;
};

TEST_F(TaskbarRunTest, ClosingDuringTheRunClearsTheTaskbar) {
    ASSERT_TRUE(OpenForRun().TaskbarAvailable());
    TwoAreasThreeGenres();
    dialogs_.answers = {true};
    onStep = [this](int value) {
        if (value == 2) {
            W().close();
        }
    };
    Start(Out());
    EXPECT_EQ(RunUntilEnd(60000), 0);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"save", "question"}));
    EXPECT_EQ(dialogs_.shown[1].text, kCloseQuestion);
    EXPECT_EQ(Csv(), GoldenLines("two_areas_three_genres.csv", 3));
    ExpectCleared();
}

// The Cancel question or the close question left open while the last search ends: the end of the
// run closes the question, then shows its own box, the only one on screen.
TEST_F(TaskbarRunTest, QuestionLeftOpenAsTheRunEndsGivesWayToTheEndBox) {
    struct Case {
        const char* name;
        QString question;
        std::function<void(MainWindow&)> ask;
    } cases[] = {
        {"cancel", kStopQuestion, [](MainWindow& w) { Find<QPushButton>(w, "btnCancel")->click(); }},
        {"close", kCloseQuestion, [](MainWindow& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        listener_.updates.clear();
        ASSERT_TRUE(OpenForRun().TaskbarAvailable());
        TwoAreasThreeGenres();
        dialogs_.heldQuestion = c.question;
        dialogs_.answers = {false};
        // Asked once the fifth of six searches is under way (not inside the worker's call).
        onStep = [this, &c](int value) {
            if (value == 5) {
                QTimer::singleShot(0, &W(), [this, &c] { c.ask(W()); });
            }
        };
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        onStep = nullptr;
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "question", "dismissed", "attention", "question"}));
        EXPECT_EQ(dialogs_.shown[1].text, c.question);
        EXPECT_EQ(dialogs_.shown[4].text, kDoneQuestion);
        EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
        EXPECT_TRUE(W().isVisible());
        ExpectIdle();
        ExpectCleared();
    }
}

// A page that waits for its next try changes nothing on the taskbar: one value per search, then
// the clear, as on a healthy site.
TEST_F(TaskbarRunTest, AWaitForTheNextTryLeavesTheTaskbarProgressAsItIs) {
    DrivenClock clock;
    site_.FailFirst("/str1005/", 2, StatusReply(503, "2"));
    tuning_.fetch.retryClock = &clock;
    ASSERT_TRUE(OpenForRun().TaskbarAvailable());
    TwoAreasThreeGenres();
    dialogs_.answers = {false};
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    ExpectCleared();
    EXPECT_EQ(clock.SecondsWaited(), 4);
    EXPECT_EQ(Csv(), Golden("two_areas_three_genres.csv"));
    ASSERT_EQ(listener_.updates.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(listener_.updates[i].properties.value(QStringLiteral("progress")).toDouble(), (i + 1) / 6.0);
    }
    window_.reset();
}

} // namespace
} // namespace zbg::test

#include "taskbar_test.moc"
