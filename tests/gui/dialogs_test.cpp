// The real side of the dialog seam: the desktop's launcher watched without waiting, and the boxes
// and dialogs as they stand on the screen (real widgets under the offscreen platform).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "temp_folder.h"

namespace zbg::test {
namespace {

// PATH names only a folder of the test's own, where xdg-open is a script of the test's; there is no
// xdg-mime, so every file counts as having an application and the launcher decides.
class FakeLauncher {
public:
    explicit FakeLauncher(const std::string& body) : saved_(qgetenv("PATH")) {
        std::filesystem::create_directory(folder_.File("bin"));
        WriteFile(folder_.File("bin/xdg-open"), "#!/bin/sh\n" + body);
        std::filesystem::permissions(folder_.File("bin/xdg-open"), std::filesystem::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(folder_.File("bin")));
    }
    ~FakeLauncher() { qputenv("PATH", saved_); }
    FakeLauncher(const FakeLauncher&) = delete;
    FakeLauncher& operator=(const FakeLauncher&) = delete;

    std::string File(const std::string& name) const { return folder_.File(name); }

private:
    TempFolder folder_;
    QByteArray saved_;
};

// The launcher's process has been reaped, so its end has reached the program: a zombie keeps its
// /proc entry until then.
bool Reaped(const std::string& pidFile) {
    if (!std::filesystem::exists(pidFile)) {
        return false;
    }
    std::string pid = ReadFile(pidFile);
    while (!pid.empty() && (pid.back() == '\n')) {
        pid.pop_back();
    }
    return !pid.empty() && !std::filesystem::exists("/proc/" + pid);
}

struct LaunchCase {
    const char* name;
    const char* end;    // how the script ends, after it was let go
    bool heldPastGrace; // the script waits until the grace has passed
    bool started;       // what the watch tells
};

void PrintTo(const LaunchCase& c, std::ostream* out) {
    *out << c.name;
}

class LaunchTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchTest, TheLaunchersEndWithinTheGraceDecides) {
    const LaunchCase& c = GetParam();
    TempFolder files;
    const std::string release = files.File("release");
    const FakeLauncher launcher(
        std::string("printf '%s' \"$1\" > '") + files.File("argument") + "'\n" + "echo $$ > '" + files.File("pid") +
        "'\n" + (c.heldPastGrace ? "while [ ! -e '" + release + "' ]; do /bin/sleep 0.02; done\n" : "") + c.end + "\n");
    // A name with a space and a quote reaches it as one argument, as written.
    const QString path = QString::fromStdString(files.File("一覧 it's.csv"));
    QObject context;
    std::vector<bool> told;
    bool returned = false;
    // Held past the grace: a grace so short that it ends before the script is let go.
    LaunchDocument(path, c.heldPastGrace ? std::chrono::milliseconds(1) : std::chrono::minutes(5), &context,
                   [&told, &returned](bool started) {
                       EXPECT_TRUE(returned);
                       told.push_back(started);
                   });
    returned = true;
    if (c.heldPastGrace) {
        ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.empty(); }, 20000));
        WriteFile(release, "");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reaped(files.File("pid")); }, 20000));
    // What the launcher's end posted has been handled.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, std::vector<bool>{c.started});
    EXPECT_EQ(ReadFile(files.File("argument")), path.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Table, LaunchTest,
                         ::testing::Values(LaunchCase{"fails_at_once", "exit 1", false, false},
                                           LaunchCase{"succeeds", "exit 0", false, true},
                                           LaunchCase{"still_running_after_the_grace", "exit 1", true, true},
                                           LaunchCase{"killed", "kill -9 $$", false, false}),
                         [](const ::testing::TestParamInfo<LaunchCase>& instance) {
                             return std::string(instance.param.name);
                         });

TEST(LauncherTest, NoLauncherOnThePathIsNoStart) {
    const QByteArray saved = qgetenv("PATH");
    const TempFolder empty;
    qputenv("PATH", QByteArray::fromStdString(empty.Path()));
    QObject context;
    std::optional<bool> told;
    LaunchDocument(QStringLiteral("/tmp/a.csv"), std::chrono::minutes(5), &context,
                   [&told](bool started) { told = started; });
    qputenv("PATH", saved);
    EXPECT_FALSE(told.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&told] { return told.has_value(); }, 20000));
    EXPECT_FALSE(*told);
}

// The window's seam: a launcher that fails says so once the event loop has run on; a window that
// went meanwhile is told nothing.
TEST(LauncherTest, TheSeamSaysAFailedLaunchLaterAndNotToAWindowThatWent) {
    TempFolder files;
    const FakeLauncher launcher("echo $$ > \"$1.pid\"\necho 'x-terminal-emulator: not found' >&2\nexit 3\n");
    QtDialogs dialogs;
    for (const bool windowGoes : {false, true}) {
        SCOPED_TRACE(windowGoes);
        const std::string file = files.File(windowGoes ? "b.csv" : "a.csv");
        auto context = std::make_unique<QObject>();
        int said = 0;
        bool returned = false;
        dialogs.OpenDocument(QString::fromStdString(file), context.get(), [&said, &returned] {
            EXPECT_TRUE(returned);
            ++said;
        });
        returned = true;
        if (windowGoes) {
            context.reset();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return Reaped(file + ".pid"); }, 20000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(said, windowGoes ? 0 : 1);
    }
}

// Where a box or dialog stands and how wide it is, as it was shown.
struct Placed {
    QRect geometry;
    QString caption;
    QFont font;
    int titleBar = 0;
};

// The box in front, as soon as it is shown, then closed with its default answer.
void TakeTheBox(std::optional<Placed>& placed) {
    When([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
         [&placed] {
             auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
             placed = Placed{box->geometry(), box->windowTitle(), box->font(),
                             box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box)};
             box->done(QMessageBox::No);
         });
}

// The centre of a rectangle, exact to the pixel for odd sizes too.
QPoint Middle(const QRect& r) {
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

void ExpectCentredOver(const QRect& inner, const QRect& outer) {
    const QPoint offset = Middle(inner) - Middle(outer);
    EXPECT_LE(std::abs(offset.x()), 3) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 3) << offset.y();
}

// The caption is never cut short: the box is at least as wide as its text in the box's face with the
// title bar's icon and close button beside it; and it stands over its window.
TEST(MessageBoxTest, IsAsWideAsItsCaptionNeedsAndStandsOverItsWindow) {
    QWidget window;
    window.setGeometry(120, 90, 539, 422);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtDialogs dialogs;
    const std::vector<std::pair<const char*, std::function<void()>>> boxes = {
        {"message", [&] { dialogs.Message(&window, QStringLiteral("完了")); }},
        {"information", [&] { dialogs.Information(&window, QStringLiteral("完了"), QStringLiteral("Error")); }},
        {"question",
         [&] { dialogs.Question(&window, QStringLiteral("よろしいですか？"), QStringLiteral("中断確認"), true); }},
        {"long caption",
         [&] {
             dialogs.Information(&window, QStringLiteral("完了"),
                                 QStringLiteral("ズンベログルメ店舗情報取得ソフト ズンベログルメ店舗情報取得ソフト"));
         }},
    };
    for (const auto& [name, show] : boxes) {
        SCOPED_TRACE(name);
        std::optional<Placed> placed;
        TakeTheBox(placed);
        show();
        ASSERT_TRUE(placed.has_value());
        const int captionWidth = QFontMetrics(placed->font).horizontalAdvance(placed->caption);
        EXPECT_GE(placed->geometry.width(), captionWidth + 3 * placed->titleBar)
            << placed->caption.toStdString() << " " << captionWidth;
        ExpectCentredOver(placed->geometry, window.geometry());
    }
}

// At the first start, without lists, the window asks whether to fetch them: over itself, even
// though the desktop has only just put it on the screen.
TEST(MessageBoxTest, TheFirstStartsQuestionStandsOverTheWindow) {
    const SessionBusAddress noBus(kNoSessionBus);
    const TempFolder folder;
    std::filesystem::copy_file(ZBG_SEED_DB, folder.File("db/zbg_data.db"));
    QtDialogs dialogs;
    MainWindow window(ProgramFolder(folder.Path()), dialogs);
    std::optional<Placed> placed;
    TakeTheBox(placed);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::sendPostedEvents(&window, UM_STARTUP);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->caption, QStringLiteral("一覧の取得"));
    ExpectCentredOver(placed->geometry, window.geometry());
}

} // namespace
} // namespace zbg::test
