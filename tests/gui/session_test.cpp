// The program on a real X display: a virtual one (Xvfb) with a real window manager (openbox), or
// none, the windows read back with xdotool and the X protocol. A second start brings the running
// window to the front and gives it the focus; a CSV file is handed to the desktop's application.
// Skipped when Xvfb, openbox or xdotool is missing (scripts/install-deps.sh installs them).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

#include <QApplication>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "child_process.h"
#include "shell/dialogs.h"
#include "store_fixture.h"
#include "temp_folder.h"

namespace zbg::test {
namespace {

// Why the tests cannot run here; empty when they can.
std::string& SkipReason() {
    static std::string reason;
    return reason;
}

// The virtual display of this test process, started before its application object.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    // Ended in order, so that it removes its socket.
    ~VirtualDisplay() {
        if (held_ != nullptr) {
            xcb_disconnect(held_);
        }
        server_.Terminate(std::chrono::seconds(5));
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Start() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                SkipReason() = std::string("no ") + tool + " (scripts/install-deps.sh installs it)";
                return false;
            }
        }
        // Xvfb picks a free display and writes its number to standard output.
        const std::string numberFile = folder_.File("display");
        // -terminate: it also ends once its last client has gone, should this process end abruptly.
        if (!server_.Start("Xvfb",
                           {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-terminate"}, {},
                           numberFile)) {
            SkipReason() = "Xvfb did not start";
            return false;
        }
        // Its messages about displays already taken share the file: the number has a line of its own.
        for (int wait = 0; wait < 200; ++wait) {
            const std::string text = std::filesystem::exists(numberFile) ? ReadFile(numberFile) : std::string();
            std::size_t start = 0;
            for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
                const std::string line = text.substr(start, end - start);
                start = end + 1;
                if (!line.empty() &&
                    std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    qputenv("DISPLAY", QByteArray::fromStdString(":" + line));
                    return Reachable();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        SkipReason() = "Xvfb gave no display";
        return false;
    }

private:
    // Qt's platform plugin ends the process when it cannot connect: asked here first. The
    // connection is held for the life of the process, so that the server ends with it.
    bool Reachable() {
        held_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(held_) != 0) {
            SkipReason() = "Xvfb's display cannot be reached";
            return false;
        }
        return true;
    }

    TempFolder folder_;
    ChildProcess server_;
    xcb_connection_t* held_ = nullptr;
};

// The test's own connection to the display, for what xdotool does not tell.
class XClient {
public:
    XClient() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) == 0) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        }
    }
    ~XClient() { xcb_disconnect(connection_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    xcb_atom_t Atom(const std::string& name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                nullptr),
            &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    // The managed windows from bottom to top, as the window manager keeps them.
    std::vector<xcb_window_t> ManagedStacking() const {
        std::vector<xcb_window_t> windows;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, root_, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024),
                nullptr),
            &std::free);
        if (reply && reply->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            windows.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
        }
        return windows;
    }

    // The children of the root from bottom to top: the windows' stacking without a window manager.
    std::vector<xcb_window_t> RootStacking() const {
        std::vector<xcb_window_t> windows;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> reply(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr), &std::free);
        if (reply) {
            const xcb_window_t* children = xcb_query_tree_children(reply.get());
            windows.assign(children, children + xcb_query_tree_children_length(reply.get()));
        }
        return windows;
    }

    // A window manager that follows the desktop rules has named its check window on the root.
    bool HasWindowManager() const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, root_, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
                nullptr),
            &std::free);
        return reply && xcb_get_property_value_length(reply.get()) == 4;
    }

    // Listens to the start-up notification messages sent to the root window.
    void ListenToStartupMessages() {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        begin_ = Atom("_NET_STARTUP_INFO_BEGIN");
        more_ = Atom("_NET_STARTUP_INFO");
        xcb_flush(connection_);
    }

    // The start-up messages that came whole so far.
    std::vector<std::string> StartupMessages() {
        while (auto* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == begin_) {
                    pending_.clear();
                }
                if (message->type == begin_ || message->type == more_) {
                    const char* bytes = reinterpret_cast<const char*>(message->data.data8);
                    const std::size_t length = std::find(bytes, bytes + 20, '\0') - bytes;
                    pending_.append(bytes, length);
                    if (length < 20) {
                        messages_.push_back(pending_);
                        pending_.clear();
                    }
                }
            }
            std::free(event);
        }
        return messages_;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t begin_ = XCB_NONE;
    xcb_atom_t more_ = XCB_NONE;
    std::string pending_;
    std::vector<std::string> messages_;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SkipReason().empty()) {
            GTEST_SKIP() << SkipReason();
        }
        // The program folder of a copy of the program, with lists, so that it asks nothing at start.
        std::filesystem::copy_file(std::string(ZBG_PROGRAM_DIR) + "/zbg", folder_.File("zbg"));
        std::filesystem::copy_file(ZBG_SEED_DB, folder_.File("db/zbg_data.db"));
        ExecSql(folder_.File("db/zbg_data.db"), ReadFile(std::string(ZBG_TEST_DATA_DIR) + "/gui/masters.sql"));
        std::filesystem::create_directory(runtime_.File("run"));
        std::filesystem::permissions(runtime_.File("run"), std::filesystem::perms::owner_all);
    }

    void TearDown() override {
        first_.Kill();
        manager_.Kill();
    }

    // The variables of the program's processes.
    std::vector<std::pair<std::string, std::string>> Environment(const std::string& startupId = {}) const {
        std::vector<std::pair<std::string, std::string>> variables = {
            {"QT_QPA_PLATFORM", "xcb"},
            {"XDG_RUNTIME_DIR", runtime_.File("run")},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zbg-no-bus"},
        };
        if (!startupId.empty()) {
            variables.emplace_back("DESKTOP_STARTUP_ID", startupId);
        }
        return variables;
    }

    void StartWindowManager() {
        ASSERT_TRUE(manager_.Start("openbox", {"--sm-disable"}, {}, runtime_.File("openbox.log")));
        const XClient x;
        ASSERT_TRUE(QTest::qWaitFor([&x] { return x.HasWindowManager(); }, 20000));
    }

    // What xdotool prints, without the line end; empty when it fails.
    std::string Xdotool(const std::vector<std::string>& args) const {
        ChildProcess tool;
        const std::string output = runtime_.File("xdotool.out");
        if (!tool.Start("xdotool", args, {}, output) || !tool.WaitForEnd(std::chrono::seconds(20)) ||
            tool.ExitCode() != 0) {
            return {};
        }
        std::string text = ReadFile(output);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return text;
    }
    static std::string Id(WId window) { return std::to_string(window); }

    // Starts the program and waits for its window; its id.
    std::string StartFirst() {
        EXPECT_TRUE(first_.Start(folder_.File("zbg"), {}, Environment(), runtime_.File("first.log")));
        std::string id;
        const bool shown = QTest::qWaitFor(
            [this, &id] {
                id = Xdotool({"search", "--onlyvisible", "--classname", "^zbg$"});
                if (id.find('\n') != std::string::npos) {
                    id = id.substr(0, id.find('\n'));
                }
                return !id.empty();
            },
            30000);
        return shown ? id : std::string();
    }

    // A second start, which hands over to the first and ends.
    void StartSecond(const std::string& startupId = {}) {
        ChildProcess second;
        ASSERT_TRUE(second.Start(folder_.File("zbg"), {}, Environment(startupId), runtime_.File("second.log")));
        ASSERT_TRUE(second.WaitForEnd(std::chrono::seconds(60)));
        EXPECT_EQ(second.ExitCode(), 1) << ReadFile(runtime_.File("second.log"));
    }

    // A window of another program: the test's own, given the focus by a click in it.
    void WorkInAnotherWindow(QWidget& other, bool manager) {
        other.setWindowTitle(QStringLiteral("other program"));
        other.setGeometry(100, 100, 600, 500);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        const std::string id = Id(other.winId());
        if (manager) {
            Xdotool({"mousemove", "--window", id, "50", "50", "click", "1"});
            ASSERT_TRUE(QTest::qWaitFor([this, &id] { return Xdotool({"getactivewindow"}) == id; }, 20000));
        } else {
            Xdotool({"windowraise", id, "windowfocus", "--sync", id});
            ASSERT_TRUE(QTest::qWaitFor([this, &id] { return Xdotool({"getwindowfocus"}) == id; }, 20000));
        }
    }

    TempFolder folder_;
    TempFolder runtime_;
    ChildProcess manager_;
    ChildProcess first_;
};

bool OnTop(const std::vector<xcb_window_t>& stacking, const std::string& id) {
    return !stacking.empty() && std::to_string(stacking.back()) == id;
}

TEST_F(SessionTest, ASecondStartBringsTheWindowToTheFrontUnderAWindowManager) {
    StartWindowManager();
    const std::string window = StartFirst();
    ASSERT_FALSE(window.empty()) << ReadFile(runtime_.File("first.log"));
    QWidget other;
    WorkInAnotherWindow(other, true);
    const XClient x;
    ASSERT_FALSE(OnTop(x.ManagedStacking(), window));

    StartSecond();
    EXPECT_TRUE(QTest::qWaitFor([this, &window] { return Xdotool({"getactivewindow"}) == window; }, 20000))
        << Xdotool({"getactivewindow"});
    EXPECT_TRUE(OnTop(x.ManagedStacking(), window));
    EXPECT_EQ(Xdotool({"getwindowfocus"}), window);

    // Minimised, after more work in the other window: restored as well.
    Xdotool({"windowminimize", "--sync", window});
    WorkInAnotherWindow(other, true);
    StartSecond();
    EXPECT_TRUE(QTest::qWaitFor([this, &window] { return Xdotool({"getactivewindow"}) == window; }, 20000));
    EXPECT_EQ(Xdotool({"search", "--onlyvisible", "--classname", "^zbg$"}), window);
    EXPECT_TRUE(first_.Running());
}

// Started from a menu with start-up notification: the first instance ends the launch feedback of
// the second start, whose own window never comes.
TEST_F(SessionTest, TheSecondStartsLaunchFeedbackIsEnded) {
    StartWindowManager();
    const std::string window = StartFirst();
    ASSERT_FALSE(window.empty());
    QWidget other;
    WorkInAnotherWindow(other, true);
    XClient x;
    x.ListenToStartupMessages();
    const std::string startupId = "zbg-session-test-" + std::to_string(getpid());
    StartSecond(startupId);
    EXPECT_TRUE(QTest::qWaitFor([this, &window] { return Xdotool({"getactivewindow"}) == window; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&x, &startupId] {
            const std::vector<std::string> messages = x.StartupMessages();
            return std::find(messages.begin(), messages.end(), "remove: ID=" + startupId) != messages.end();
        },
        20000));
}

// No window manager at all: the window is raised and takes the focus itself.
TEST_F(SessionTest, ASecondStartTakesTheFocusWithoutAWindowManager) {
    const std::string window = StartFirst();
    ASSERT_FALSE(window.empty()) << ReadFile(runtime_.File("first.log"));
    QWidget other;
    WorkInAnotherWindow(other, false);
    const XClient x;
    ASSERT_FALSE(OnTop(x.RootStacking(), window));

    StartSecond();
    EXPECT_TRUE(QTest::qWaitFor([this, &window] { return Xdotool({"getwindowfocus"}) == window; }, 20000))
        << Xdotool({"getwindowfocus"});
    EXPECT_TRUE(OnTop(x.RootStacking(), window));
}

// Where xdotool finds a window: its client area's position on the screen and its size.
QRect WindowGeometry(const std::string& geometry) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const std::size_t position = geometry.find("Position: ");
    const std::size_t size = geometry.find("Geometry: ");
    if (position == std::string::npos || size == std::string::npos ||
        std::sscanf(geometry.c_str() + position, "Position: %d,%d", &x, &y) != 2 ||
        std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height) != 2) {
        return {};
    }
    return {x, y, width, height};
}

// At the first start, without lists, the question whether to fetch them stands centred over the
// window, which the window manager has only just framed and placed.
TEST_F(SessionTest, TheFirstStartsQuestionStandsOverTheWindow) {
    StartWindowManager();
    std::filesystem::remove(folder_.File("db/zbg_data.db"));
    std::filesystem::copy_file(ZBG_SEED_DB, folder_.File("db/zbg_data.db"));
    ASSERT_TRUE(first_.Start(folder_.File("zbg"), {}, Environment(), runtime_.File("first.log")));
    std::string box;
    std::string window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            box = Xdotool({"search", "--onlyvisible", "--name", "^一覧の取得$"});
            window = Xdotool({"search", "--onlyvisible", "--name", "^ズンベログルメ店舗情報取得ソフト$"});
            return !box.empty() && !window.empty();
        },
        30000))
        << ReadFile(runtime_.File("first.log"));
    QRect boxArea;
    QRect windowArea;
    const auto centred = [&] {
        boxArea = WindowGeometry(Xdotool({"getwindowgeometry", box}));
        windowArea = WindowGeometry(Xdotool({"getwindowgeometry", window}));
        const QPoint offset = (boxArea.topLeft() + QPoint(boxArea.width() / 2, boxArea.height() / 2)) -
                              (windowArea.topLeft() + QPoint(windowArea.width() / 2, windowArea.height() / 2));
        return boxArea.isValid() && windowArea.isValid() && std::abs(offset.x()) <= 3 && std::abs(offset.y()) <= 3;
    };
    // The window manager may still be placing the box: it has a while to get there.
    EXPECT_TRUE(QTest::qWaitFor(centred, 5000))
        << "box " << boxArea.x() << "," << boxArea.y() << " " << boxArea.width() << "x" << boxArea.height()
        << " window " << windowArea.x() << "," << windowArea.y() << " " << windowArea.width() << "x"
        << windowArea.height() << "\n"
        << ReadFile(runtime_.File("first.log"));
}

// The launchers this process started that have not been collected yet (the session's display and
// window manager are its children too).
int LaunchersRunning() {
    const std::string parent = "PPid:\t" + std::to_string(getpid()) + "\n";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // A process may end while it is looked at: then it is not counted.
        std::ifstream status(entry.path() / "status");
        std::ostringstream text;
        text << status.rdbuf();
        if (status && text.str().starts_with("Name:\txdg-open\n") && text.str().find(parent) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// A zip archive of the entries, each stored as it is: the package a workbook is.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const unsigned char byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        return ~crc;
    };
    const auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFFu);
        }
    };
    std::string archive;
    std::string directory;
    for (const auto& [name, data] : entries) {
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto nameSize = static_cast<std::uint32_t>(name.size());
        // Version 2.0, no flags, stored, 1980-01-01 00:00.
        put(archive, 0x04034B50u, 4);
        for (const auto& [value, bytes] : std::vector<std::pair<std::uint32_t, int>>{
                 {20, 2}, {0, 2}, {0, 2}, {0, 2}, {0x21, 2}, {crc, 4}, {size, 4}, {size, 4}, {nameSize, 2}, {0, 2}}) {
            put(archive, value, bytes);
        }
        archive += name + data;
        put(directory, 0x02014B50u, 4);
        for (const auto& [value, bytes] : std::vector<std::pair<std::uint32_t, int>>{{20, 2},
                                                                                     {20, 2},
                                                                                     {0, 2},
                                                                                     {0, 2},
                                                                                     {0, 2},
                                                                                     {0x21, 2},
                                                                                     {crc, 4},
                                                                                     {size, 4},
                                                                                     {size, 4},
                                                                                     {nameSize, 2},
                                                                                     {0, 2},
                                                                                     {0, 2},
                                                                                     {0, 2},
                                                                                     {0, 2},
                                                                                     {0, 4},
                                                                                     {offset, 4}}) {
            put(directory, value, bytes);
        }
        directory += name;
    }
    const auto count = static_cast<std::uint32_t>(entries.size());
    const auto directoryAt = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put(archive, 0x06054B50u, 4);
    for (const auto& [value, bytes] :
         std::vector<std::pair<std::uint32_t, int>>{{0, 2},
                                                    {0, 2},
                                                    {count, 2},
                                                    {count, 2},
                                                    {static_cast<std::uint32_t>(directory.size()), 4},
                                                    {directoryAt, 4},
                                                    {0, 2}}) {
        put(archive, value, bytes);
    }
    return archive;
}

// The smallest workbook package the desktop tells by its content: the part list first, then the
// workbook's part.
std::string SmallestWorkbook() {
    return StoredZip(
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
          "PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
         {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
         {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook "
                             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"}});
}

// The desktop's application for the file's type gets the file, a CSV's or a workbook's each by its
// own MIME type; without one nothing is started.
TEST_F(SessionTest, AFileGoesToTheDesktopsApplication) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        GTEST_SKIP() << "no xdg-open (package xdg-utils)";
    }
    const struct Case {
        const char* name;
        std::string bytes;
        const char* types; // that the viewer is the desktop's application for
    } cases[] = {
        {"list.csv", "a,b\r\n", "text/csv;text/plain"},
        {"list.xlsx", SmallestWorkbook(), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        for (const char* variable :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
            qunsetenv(variable);
        }
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.File("config")));
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(home.File("config-dirs")));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.File("data")));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(home.File("data-dirs")));
        std::filesystem::create_directories(home.File("config"));
        std::filesystem::create_directories(home.File("data/applications"));
        const std::string file = home.File(c.name);
        WriteFile(file, c.bytes);
        const std::string marker = home.File("opened");
        const std::string viewer = home.File("viewer.sh");
        // The marker comes whole: written aside, then renamed into place.
        WriteFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + ".part' && mv '" + marker + ".part' '" +
                              marker + "'\n");
        std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);

        QtDialogs dialogs;
        QObject window;
        int notOpened = 0;
        // Without an application it is said before the call returns.
        dialogs.OpenDocument(QString::fromStdString(file), &window, [&notOpened] { ++notOpened; });
        EXPECT_EQ(notOpened, 1);

        WriteFile(home.File("data/applications/zbg-test-viewer.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer + " %f\nMimeType=" + c.types +
                      ";\n");
        std::string defaults = "[Default Applications]\n";
        for (const QString& type : QString::fromLatin1(c.types).split(QLatin1Char(';'))) {
            defaults += type.toStdString() + "=zbg-test-viewer.desktop\n";
        }
        WriteFile(home.File("config/mimeapps.list"), defaults);
        notOpened = 0;
        dialogs.OpenDocument(QString::fromStdString(file), &window, [&notOpened] { ++notOpened; });
        EXPECT_TRUE(QTest::qWaitFor([&marker] { return std::filesystem::exists(marker); }, 20000));
        EXPECT_EQ(notOpened, 0);
        if (std::filesystem::exists(marker)) {
            EXPECT_EQ(ReadFile(marker), file);
        }
        // The launcher ends once its application has; its watch goes with it, before the test does.
        EXPECT_TRUE(QTest::qWaitFor([] { return LaunchersRunning() == 0; }, 20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace zbg::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    zbg::test::VirtualDisplay display;
    if (display.Start()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
