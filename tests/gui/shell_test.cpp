// The pieces of the shell around the window: the single-instance guard (in process and with the
// real program run twice) and the Alt repaint fix's bookkeeping.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "child_process.h"
#include "shell/single_instance.h"
#include "shell/vista_alt_fix.h"
#include "temp_folder.h"

namespace zbg::test {
namespace {

// Points $XDG_RUNTIME_DIR at a folder of the test's own.
class RuntimeDir {
public:
    RuntimeDir() : saved_(qgetenv("XDG_RUNTIME_DIR")), had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder_.Path()));
    }
    ~RuntimeDir() {
        if (had_) {
            qputenv("XDG_RUNTIME_DIR", saved_);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    const std::string& Path() const { return folder_.Path(); }

private:
    TempFolder folder_;
    QByteArray saved_;
    bool had_;
};

TEST(SingleInstanceTest, OneHolderPerUserUntilItGoes) {
    const RuntimeDir runtime;
    EXPECT_EQ(SingleInstanceGuard::LockPath("Zunbero_Search"), runtime.Path() + "/Zunbero_Search.lock");
    {
        const SingleInstanceGuard first("Zunbero_Search");
        EXPECT_FALSE(first.AnotherInstanceRunning());
        const SingleInstanceGuard second("Zunbero_Search");
        EXPECT_TRUE(second.AnotherInstanceRunning());
    }
    const SingleInstanceGuard third("Zunbero_Search");
    EXPECT_FALSE(third.AnotherInstanceRunning());
}

TEST(SingleInstanceTest, APlantedSymlinkIsNotFollowed) {
    const RuntimeDir runtime;
    const std::string target = runtime.Path() + "victim";
    std::filesystem::create_symlink(target, SingleInstanceGuard::LockPath("Zunbero_Search"));
    const SingleInstanceGuard guard("Zunbero_Search");
    EXPECT_FALSE(guard.AnotherInstanceRunning());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(SingleInstanceTest, WithoutRuntimeFolderTheLockLivesInTheTempFolderUnderTheUid) {
    const RuntimeDir runtime;
    qunsetenv("XDG_RUNTIME_DIR");
    const std::string path = SingleInstanceGuard::LockPath("Zunbero_Search");
    EXPECT_NE(path.find("/Zunbero_Search-" + std::to_string(getuid()) + ".lock"), std::string::npos) << path;
}

// True when some process holds an flock on the file (read from /proc/locks, without touching it).
bool FileLocked(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    while (std::getline(locks, line)) {
        if (line.find("FLOCK") != std::string::npos && (line + " ").find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(SingleInstanceTest, ASecondProgramEndsAtOnceWithCodeOne) {
    const RuntimeDir runtime;
    // The program in a folder of its own: with no database beside it the first one waits in its
    // error box, holding the lock.
    const TempFolder program;
    const std::string binary = program.File("zbg");
    std::filesystem::copy_file(std::string(ZBG_PROGRAM_DIR) + "/zbg", binary);
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    const std::string lock = SingleInstanceGuard::LockPath("Zunbero_Search");

    const std::vector<std::pair<std::string, std::string>> environment = {
        {"XDG_RUNTIME_DIR", runtime.Path()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zbg-no-bus"}};

    ChildProcess first;
    ASSERT_TRUE(first.Start(binary, {}, environment, program.File("first.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileLocked(lock); }, 60000));

    ChildProcess second;
    ASSERT_TRUE(second.Start(binary, {}, environment, program.File("second.txt")));
    ASSERT_TRUE(second.WaitForEnd(std::chrono::seconds(60)));
    EXPECT_EQ(second.ExitCode(), 1);
    EXPECT_EQ(ReadFile(program.File("second.txt")), "");
    EXPECT_TRUE(first.Running());

    // However the first one ends, the lock goes with it.
    first.Kill();
    EXPECT_FALSE(FileLocked(lock));
    ChildProcess third;
    ASSERT_TRUE(third.Start(binary, {}, environment, program.File("third.txt")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileLocked(lock); }, 60000));
    EXPECT_TRUE(third.Running());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(VistaAltFixTest, DoesNothingOnThisPlatform) {
    EXPECT_FALSE(VistaWithTheme());
    QWidget owner;
    owner.show();
    TVistaAltFix fix(&owner);
    EXPECT_FALSE(fix.Active());
    fix.ApplicationEventsIdle();
    EXPECT_EQ(fix.HookCount(), 0u);
}

TEST(VistaAltFixTest, HooksEveryFormRepaintsAfterAltAndDropsGoneForms) {
    QWidget owner;
    TVistaAltFix fix(&owner, true);
    ASSERT_TRUE(fix.Active());
    EXPECT_TRUE(fix.RepaintAll);
    auto first = std::make_unique<QWidget>();
    auto second = std::make_unique<QWidget>();
    first->show();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));

    fix.ApplicationEventsIdle();
    const std::size_t hooked = fix.HookCount();
    EXPECT_GE(hooked, 3u); // owner, first, second
    fix.ApplicationEventsIdle();
    EXPECT_EQ(fix.HookCount(), hooked);

    PaintCounter firstPaints;
    PaintCounter secondPaints;
    first->installEventFilter(&firstPaints);
    second->installEventFilter(&secondPaints);
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(first.get(), &alt);
    EXPECT_EQ(firstPaints.paints, 0);
    fix.ApplicationEventsIdle();
    EXPECT_EQ(firstPaints.paints, 1);
    EXPECT_EQ(secondPaints.paints, 0);
    // Once: the mark is cleared by the repaint.
    fix.ApplicationEventsIdle();
    EXPECT_EQ(firstPaints.paints, 1);

    second.reset();
    fix.ApplicationEventsIdle();
    EXPECT_EQ(fix.HookCount(), hooked - 1);
}

} // namespace
} // namespace zbg::test
