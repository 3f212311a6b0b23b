// A second start's request to bring the window to the front: the listener of the running program
// and the request of the second, in one process over a real local socket.

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "shell/raise_listener.h"
#include "shell/single_instance.h"
#include "shell/x11_activation.h"
#include "temp_folder.h"

namespace zbg::test {
namespace {

// A connected client socket of the test's own; -1 when it could not connect.
int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A socket file nobody listens on, as an instance that was killed leaves it.
void LeaveStaleSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

class RaiseTest : public ::testing::Test {
protected:
    std::string Path() const { return folder_.File("Zunbero_Search.raise"); }

    // Counts the requests, keeping the token of each.
    std::function<void(const std::string&)> Count() {
        return [this](const std::string& token) {
            ++raised_;
            tokens_.push_back(token);
        };
    }

    TempFolder folder_;
    int raised_ = 0;
    std::vector<std::string> tokens_;
};

TEST_F(RaiseTest, ARequestReachesTheListenerOfThisUserOnly) {
    const RaiseListener listener(Path(), Count());
    ASSERT_TRUE(listener.Listening());
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
    EXPECT_TRUE(AskToRaise(Path(), ""));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 1; }, 20000));
    EXPECT_TRUE(AskToRaise(Path(), ""));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 2; }, 20000));
    EXPECT_EQ(tokens_, (std::vector<std::string>{"", ""}));
}

// The second start's activation token reaches the window's side as it was, or not at all when it is
// not one; either way the window is raised.
TEST_F(RaiseTest, TheTokenOfTheSecondStartComesWithItsRequest) {
    const RaiseListener listener(Path(), Count());
    ASSERT_TRUE(listener.Listening());
    const std::string startupId = "openbox-1234-host-zbg-0_TIME5678";
    const std::string wayland = "a1b2c3d4-e5f6_7890";
    const std::string tooLong(kRaiseRequestMax, 'x');
    for (const std::string& token :
         {startupId, wayland, std::string("with blank"), std::string("tab\there"), tooLong}) {
        EXPECT_TRUE(AskToRaise(Path(), token));
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 5; }, 20000));
    EXPECT_EQ(tokens_, (std::vector<std::string>{startupId, wayland, "", "", ""}));
}

TEST(RaiseRequestTest, TheTokenComesFromTheDesktopsVariables) {
    struct Case {
        const char* startupId;  // DESKTOP_STARTUP_ID; nullptr: not set
        const char* activation; // XDG_ACTIVATION_TOKEN; nullptr: not set
        std::string token;
    };
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {"launcher-1-host-zbg-0_TIME42", nullptr, "launcher-1-host-zbg-0_TIME42"},
        {nullptr, "wl-token", "wl-token"},
        {"x11-id", "wl-token", "x11-id"},
        {"", "wl-token", "wl-token"},
        {"bad id", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.startupId ? c.startupId : "-") + " / " + (c.activation ? c.activation : "-"));
        c.startupId != nullptr ? setenv("DESKTOP_STARTUP_ID", c.startupId, 1) : unsetenv("DESKTOP_STARTUP_ID");
        c.activation != nullptr ? setenv("XDG_ACTIVATION_TOKEN", c.activation, 1) : unsetenv("XDG_ACTIVATION_TOKEN");
        EXPECT_EQ(StartupActivationToken(), c.token);
    }
    unsetenv("DESKTOP_STARTUP_ID");
    unsetenv("XDG_ACTIVATION_TOKEN");
}

TEST(RaiseRequestTest, StartupIdsGiveTheirLaunchTimeAndTheirRemoveMessage) {
    struct Case {
        std::string id;
        unsigned long time;
        QByteArray remove;
    };
    const Case cases[] = {
        {"openbox-1234-host-zbg-0_TIME5678", 5678, "remove: ID=openbox-1234-host-zbg-0_TIME5678"},
        {"no-time", 0, "remove: ID=no-time"},
        {"x_TIME", 0, "remove: ID=x_TIME"},
        {"x_TIME4294967295", 4294967295UL, "remove: ID=x_TIME4294967295"},
        {"x_TIME4294967296", 0, "remove: ID=x_TIME4294967296"},
        {"a b\"c\\", 0, "remove: ID=\"a b\\\"c\\\\\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(StartupIdTime(c.id), c.time);
        EXPECT_EQ(StartupRemoveMessage(c.id), c.remove);
    }
}

TEST_F(RaiseTest, OnlyTheOneRequestByteCountsAndASilentClientHoldsNothingUp) {
    const RaiseListener listener(Path(), Count());
    ASSERT_TRUE(listener.Listening());
    const int silent = Connect(Path());
    ASSERT_GE(silent, 0);
    const int wrong = Connect(Path());
    ASSERT_EQ(write(wrong, "X", 1), 1);
    // More than the request: one raise, the rest is never read.
    const int flood = Connect(Path());
    const std::string request = kRaiseRequest + std::string(4096, kRaiseRequest);
    ASSERT_EQ(write(flood, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 1; }, 20000));
    EXPECT_TRUE(AskToRaise(Path(), ""));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 2; }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(raised_, 2);
    EXPECT_EQ(tokens_, (std::vector<std::string>{"", ""}));
    close(silent);
    close(wrong);
    close(flood);
}

TEST_F(RaiseTest, ASocketLeftByAnEndedInstanceIsReplaced) {
    LeaveStaleSocket(Path());
    // Nobody answers there: the second start gives up.
    EXPECT_FALSE(AskToRaise(Path(), ""));
    const RaiseListener listener(Path(), Count());
    ASSERT_TRUE(listener.Listening());
    EXPECT_TRUE(AskToRaise(Path(), ""));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 1; }, 20000));
}

TEST_F(RaiseTest, WithoutAListenerOrWithAnotherUsersSocketNothingIsSent) {
    EXPECT_FALSE(AskToRaise(Path(), ""));
    const RaiseListener listener(Path(), Count());
    ASSERT_TRUE(listener.Listening());
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give the socket to another user";
    }
    ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(AskToRaise(Path(), ""));
    QTest::qWait(200);
    EXPECT_EQ(raised_, 0);
}

TEST(RaiseProgramWindowTest, RestoresAndActivatesTheVisibleWindow) {
    QWidget window;
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window) || window.isMinimized());
    RaiseProgramWindow("");
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 20000));
}

// The window is found when no window of the program is active, as when the user works in another
// program: a top-level window is no popup for carrying the window bit a popup also has.
TEST(RaiseProgramWindowTest, FindsTheWindowWhenAnotherProgramIsActive) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A window that is no widget stands for the other program's: the focus is there.
    QWindow other;
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor(
        [&other] { return QGuiApplication::focusWindow() == &other && QApplication::activeWindow() == nullptr; },
        20000));
    RaiseProgramWindow("");
    EXPECT_TRUE(QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 20000));
}

} // namespace
} // namespace zbg::test
