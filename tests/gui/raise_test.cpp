// A second start's request to bring the window to the front: the listener of the running program
// and the request of the second, in one process over a real local socket.

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "shell/raise_listener.h"
#include "shell/single_instance.h"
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

    TempFolder folder_;
    int raised_ = 0;
};

TEST_F(RaiseTest, ARequestReachesTheListenerOfThisUserOnly) {
    const RaiseListener listener(Path(), [this] { ++raised_; });
    ASSERT_TRUE(listener.Listening());
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
    EXPECT_TRUE(AskToRaise(Path()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 1; }, 20000));
    EXPECT_TRUE(AskToRaise(Path()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 2; }, 20000));
}

TEST_F(RaiseTest, OnlyTheOneRequestByteCountsAndASilentClientHoldsNothingUp) {
    const RaiseListener listener(Path(), [this] { ++raised_; });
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
    EXPECT_TRUE(AskToRaise(Path()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 2; }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(raised_, 2);
    close(silent);
    close(wrong);
    close(flood);
}

TEST_F(RaiseTest, ASocketLeftByAnEndedInstanceIsReplaced) {
    LeaveStaleSocket(Path());
    // Nobody answers there: the second start gives up.
    EXPECT_FALSE(AskToRaise(Path()));
    const RaiseListener listener(Path(), [this] { ++raised_; });
    ASSERT_TRUE(listener.Listening());
    EXPECT_TRUE(AskToRaise(Path()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return raised_ == 1; }, 20000));
}

TEST_F(RaiseTest, WithoutAListenerOrWithAnotherUsersSocketNothingIsSent) {
    EXPECT_FALSE(AskToRaise(Path()));
    const RaiseListener listener(Path(), [this] { ++raised_; });
    ASSERT_TRUE(listener.Listening());
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give the socket to another user";
    }
    ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(AskToRaise(Path()));
    QTest::qWait(200);
    EXPECT_EQ(raised_, 0);
}

TEST(RaiseProgramWindowTest, RestoresAndActivatesTheVisibleWindow) {
    QWidget window;
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window) || window.isMinimized());
    RaiseProgramWindow();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 20000));
}

} // namespace
} // namespace zbg::test
