// The pieces of the shell around the window: the single-instance guard (in process and with the
// real program run twice, the second asking the first to come to the front), and SIGTERM.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "child_process.h"
#include "shell/single_instance.h"
#include "temp_folder.h"
#include "test_site.h"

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

// The built window program copied alone into folder: no database beside it, nor delivered lists
// in the folder's ../share/zbg (the tests give it a home of their own).
std::string CopyWindowProgram(const TempFolder& folder) {
    const std::string binary = folder.File("zbg");
    std::filesystem::copy_file(std::string(ZBG_PROGRAM_DIR) + "/zbg", binary);
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    return binary;
}

TEST(SingleInstanceTest, ASecondProgramEndsAtOnceWithCodeOne) {
    const RuntimeDir runtime;
    // The program in a folder of its own: with no database beside it the first one waits in its
    // error box, holding the lock.
    const TempFolder program;
    const std::string binary = CopyWindowProgram(program);
    const std::string lock = SingleInstanceGuard::LockPath("Zunbero_Search");

    const std::vector<std::pair<std::string, std::string>> environment = {
        {"XDG_RUNTIME_DIR", runtime.Path()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zbg-no-bus"},
        {"HOME", program.File("home")},
        {"XDG_CONFIG_HOME", ""},
        {"XDG_DATA_HOME", ""},
        {"XDG_CACHE_HOME", ""}};

    ChildProcess first;
    ASSERT_TRUE(first.Start(binary, {}, environment, program.File("first.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileLocked(lock); }, 60000));

    // The first listens for a second start's request, beside its lock and for this user only.
    const std::string raise = SingleInstanceGuard::RaisePath("Zunbero_Search");
    ASSERT_TRUE(QTest::qWaitFor([&] { return AskToRaise(raise); }, 60000));
    struct stat info {};
    ASSERT_EQ(::stat(raise.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    ChildProcess second;
    ASSERT_TRUE(second.Start(binary, {}, environment, program.File("second.txt")));
    ASSERT_TRUE(second.WaitForEnd(std::chrono::seconds(60)));
    EXPECT_EQ(second.ExitCode(), 1);
    EXPECT_EQ(ReadFile(program.File("second.txt")), "");
    EXPECT_TRUE(first.Running());

    // However the first one ends, the lock goes with it; the socket it leaves is taken over.
    first.Kill();
    EXPECT_FALSE(FileLocked(lock));
    EXPECT_FALSE(AskToRaise(raise));
    ChildProcess third;
    ASSERT_TRUE(third.Start(binary, {}, environment, program.File("third.txt")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileLocked(lock); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return AskToRaise(raise); }, 60000));
    EXPECT_TRUE(third.Running());
}

// Removes the variables that name a screen from this process's environment, which the started
// programs inherit, and puts them back at the end.
class NoScreenEnvironment {
public:
    NoScreenEnvironment() {
        for (const char* name : kNames) {
            if (qEnvironmentVariableIsSet(name)) {
                saved_.emplace_back(name, qgetenv(name));
            }
            qunsetenv(name);
        }
    }
    ~NoScreenEnvironment() {
        for (const auto& [name, value] : saved_) {
            qputenv(name, value);
        }
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                             "XDG_SESSION_TYPE"};
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

// An X display number nobody serves: neither its socket file nor its abstract socket exists.
std::string UnservedDisplay() {
    std::ifstream sockets("/proc/net/unix");
    const std::string listed((std::istreambuf_iterator<char>(sockets)), std::istreambuf_iterator<char>());
    for (int number = 4187;; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(socket) && listed.find("@" + socket + "\n") == std::string::npos) {
            return ":" + std::to_string(number);
        }
    }
}

struct NoScreenCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> args;
    bool unservedDisplay = false; // DISPLAY names a display nobody serves
};

void PrintTo(const NoScreenCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowWithoutScreen : public ::testing::TestWithParam<NoScreenCase> {};

TEST_P(WindowWithoutScreen, EndsWithOneLineAndStatusTwo) {
    const NoScreenEnvironment noScreen;
    const RuntimeDir runtime;
    const TempFolder folder;
    std::vector<std::pair<std::string, std::string>> environment = GetParam().environment;
    environment.emplace_back("XDG_RUNTIME_DIR", runtime.Path());
    if (GetParam().unservedDisplay) {
        environment.emplace_back("DISPLAY", UnservedDisplay());
    }
    ChildProcess window;
    ASSERT_TRUE(
        window.Start(std::string(ZBG_PROGRAM_DIR) + "/zbg", GetParam().args, environment, folder.File("output.txt")));
    ASSERT_TRUE(window.WaitForEnd(std::chrono::seconds(60)));
    EXPECT_EQ(window.ExitCode(), 2);
    // Standard output and error together: the line and nothing else.
    EXPECT_EQ(ReadFile(folder.File("output.txt")),
              "zbg: 画面に接続できません。デスクトップで起動するか zbg-harvest を使ってください。\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowWithoutScreen,
    ::testing::Values(NoScreenCase{"nothing_named", {}, {}}, NoScreenCase{"display_not_answering", {}, {}, true},
                      NoScreenCase{"x_platform_named_without_display", {{"QT_QPA_PLATFORM", "xcb"}}, {}},
                      NoScreenCase{"x_platform_argument_without_display", {}, {"-platform", "xcb"}},
                      NoScreenCase{"wayland_session_without_compositor", {{"XDG_SESSION_TYPE", "wayland"}}, {}}),
    [](const ::testing::TestParamInfo<NoScreenCase>& instance) { return std::string(instance.param.name); });

TEST(WindowWithoutScreenTest, AnOffscreenPlatformNamedInTheArgumentsStillStarts) {
    const NoScreenEnvironment noScreen;
    const RuntimeDir runtime;
    // Without a database beside it the window waits in its error box, holding the lock.
    const TempFolder program;
    const std::string binary = CopyWindowProgram(program);
    ChildProcess window;
    ASSERT_TRUE(window.Start(binary, {"-platform", "offscreen"},
                             {{"XDG_RUNTIME_DIR", runtime.Path()},
                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zbg-no-bus"},
                              {"HOME", program.File("home")},
                              {"XDG_DATA_HOME", ""}},
                             program.File("output.txt")));
    const std::string lock = SingleInstanceGuard::LockPath("Zunbero_Search");
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileLocked(lock) || !window.Running(); }, 60000));
    EXPECT_TRUE(window.Running()) << ReadFile(program.File("output.txt"));
    EXPECT_EQ(ReadFile(program.File("output.txt")).find("画面に接続できません"), std::string::npos);
}

// A program as a user starts it: portable with its db/ beside it, or installed below a prefix with
// the delivered lists, the user's places in the test's folder.
struct StartedProgram {
    const char* name;
    bool portable;
    std::string settings; // below the test's folder
    std::string database;
};

void PrintTo(const StartedProgram& started, std::ostream* out) {
    *out << started.name;
}

class TerminatedWindow : public ::testing::TestWithParam<StartedProgram> {};

// The delivered lists with the window tests' sub-areas and genres, at path.
void WriteListsTo(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(ZBG_SEED_DB, path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = ReadFile(std::string(ZBG_TEST_DATA_DIR) + "/gui/masters.sql");
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
}

TEST_P(TerminatedWindow, ClosesAsByItsCloseButtonAndWritesItsSettings) {
    const NoScreenEnvironment noScreen;
    const RuntimeDir runtime;
    const TempFolder root;
    const std::string bin = root.File(GetParam().portable ? "program/" : "usr/bin/");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(std::string(ZBG_PROGRAM_DIR) + "/zbg", bin + "zbg");
    std::filesystem::permissions(bin + "zbg", std::filesystem::perms::owner_all);
    WriteListsTo(GetParam().portable ? bin + "db/zbg_data.db" : root.File("usr/share/zbg/zbg_data.db"));

    ChildProcess window;
    ASSERT_TRUE(window.Start(bin + "zbg", {},
                             {{"XDG_RUNTIME_DIR", runtime.Path()},
                              {"QT_QPA_PLATFORM", "offscreen"},
                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zbg-no-bus"},
                              {"HOME", root.File("home")},
                              {"XDG_CONFIG_HOME", root.File("config")},
                              {"XDG_DATA_HOME", ""},
                              {"XDG_CACHE_HOME", ""}},
                             root.File("output.txt")));
    const std::string lock = SingleInstanceGuard::LockPath("Zunbero_Search");
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileLocked(lock) || !window.Running(); }, 60000));
    ASSERT_TRUE(window.Running()) << ReadFile(root.File("output.txt"));
    // With the lists in place no question holds the window: it goes at once, in order.
    window.Terminate();
    ASSERT_TRUE(window.WaitForEnd(std::chrono::seconds(60))) << "the window did not end";
    EXPECT_EQ(window.ExitCode(), 0) << ReadFile(root.File("output.txt"));
    const std::string settings = ReadFile(root.File(GetParam().settings));
    EXPECT_NE(settings.find("[Config]"), std::string::npos) << settings;
    // One mark per genre node of the lists it read: ten.
    EXPECT_NE(settings.find("Ctgrlist=0000000000\r\n"), std::string::npos) << settings;
    EXPECT_TRUE(std::filesystem::is_regular_file(root.File(GetParam().database)));
    EXPECT_EQ(std::filesystem::exists(root.File("home")), !GetParam().portable);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TerminatedWindow,
    ::testing::Values(StartedProgram{"portable", true, "program/db/zbg.ini", "program/db/zbg_data.db"},
                      StartedProgram{"installed", false, "config/zbg/zbg.ini", "home/.local/share/zbg/zbg_data.db"}),
    [](const ::testing::TestParamInfo<StartedProgram>& instance) { return std::string(instance.param.name); });

// SIGTERM while the lists are being fetched and a page hangs: the fetch is stopped, not waited
// for, and the window ends as by its close button.
TEST(TerminatedWindowTest, EndsInOrderDuringAListFetchWhoseSiteStalls) {
    const TempFolder folder;
    TestSite site;
    // Longer than the test waits for the end: only a stopped fetch lets the window go in time.
    site.Stall("/", std::chrono::minutes(5));
    std::filesystem::copy_file(ZBG_SEED_DB, folder.File("db/zbg_data.db"));
    WriteFile(folder.File("db/zbg.ini"), "[Site]\r\nBaseUrl=" + site.BaseUrl() + "\r\n");

    ChildProcess window;
    ASSERT_TRUE(window.Start(ZBG_WINDOW_CHILD, {folder.Path()},
                             {{"QT_QPA_PLATFORM", "offscreen"},
                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zbg-no-bus"},
                              {"HOME", folder.File("home")}},
                             folder.File("output.txt")));
    // The start-up question was answered Yes and the fetch waits for its first page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.RequestCount() > 0 || !window.Running(); }, 60000));
    ASSERT_TRUE(window.Running()) << ReadFile(folder.File("output.txt"));
    window.Terminate();
    EXPECT_TRUE(window.WaitForEnd(std::chrono::seconds(30))) << "the window did not end";
    EXPECT_EQ(window.ExitCode(), 0);
    const std::string output = ReadFile(folder.File("output.txt"));
    EXPECT_NE(output.find("question: 店舗地域・料理ジャンルの一覧がまだありません。"), std::string::npos) << output;
    // A cancelled fetch says nothing.
    EXPECT_EQ(output.find("exception:"), std::string::npos) << output;
    EXPECT_EQ(output.find("information:"), std::string::npos) << output;
    EXPECT_NE(ReadFile(folder.File("db/zbg.ini")).find("[Config]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.File("tmp.dat")));
}

} // namespace
} // namespace zbg::test
