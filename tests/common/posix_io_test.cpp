#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/posix_io.h"
#include "temp_folder.h"

namespace zbg {
namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

// No file the tests can make stores nothing on a write; this write() does, counting its calls.
std::atomic<int> g_nothingCalls{0};
ssize_t StoresNothing(int, const void*, std::size_t) {
    ++g_nothingCalls;
    return 0;
}

// Where a case writes: the descriptor, and what the test sees afterwards.
struct Target {
    UniqueFd fd;
    int closed = -1; // instead of fd: a number that was open and is closed now
    std::function<std::string()> landed = [] { return std::string(); };
};

struct WriteCase {
    const char* name;
    std::function<Target(const test::TempFolder&)> make;
    std::string bytes;
    WriteCall call;
    bool ok;
    int error;           // errno after a failure
    bool landsAsWritten; // the target holds exactly the bytes afterwards
};

TEST(WriteAll, WritesEverythingOrFailsWithItsReason) {
    // A reader gone: the write fails with EPIPE instead of ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);

    const auto regularFile = [](const test::TempFolder& folder) {
        const std::string path = folder.File("out.dat");
        Target target{UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))};
        target.landed = [path] { return test::ReadFile(path); };
        return target;
    };
    const WriteCase cases[] = {
        {"a whole write to a file", regularFile, Pattern(300000), nullptr, true, 0, true},
        {"nothing to write never calls write", regularFile, "", &StoresNothing, true, 0, true},
        {"a write that stores nothing fails at once", regularFile, "abc", &StoresNothing, false, EIO, false},
        {"a closed descriptor",
         [](const test::TempFolder&) {
             int ends[2];
             EXPECT_EQ(::pipe(ends), 0);
             ::close(ends[0]);
             ::close(ends[1]);
             return Target{UniqueFd(), ends[1]};
         },
         "abc", nullptr, false, EBADF, false},
        {"a pipe whose reader is gone",
         [](const test::TempFolder&) {
             int ends[2];
             EXPECT_EQ(::pipe(ends), 0);
             ::close(ends[0]);
             return Target{UniqueFd(ends[1])};
         },
         "abc", nullptr, false, EPIPE, false},
        {"a read-only descriptor",
         [](const test::TempFolder& folder) {
             const std::string path = folder.File("ro.dat");
             test::WriteFile(path, "");
             return Target{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))};
         },
         "abc", nullptr, false, EBADF, false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempFolder folder;
        Target target = c.make(folder);
        const int fd = target.fd.Valid() ? target.fd.Get() : target.closed;
        g_nothingCalls = 0;
        errno = 0;
        EXPECT_EQ(WriteAll(fd, c.bytes, c.call), c.ok);
        if (!c.ok) {
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
        if (c.call == &StoresNothing) {
            EXPECT_EQ(g_nothingCalls.load(), c.bytes.empty() ? 0 : 1);
        }
        if (c.landsAsWritten) {
            EXPECT_TRUE(target.fd.Close());
            EXPECT_EQ(target.landed(), c.bytes);
        }
    }
    ::sigaction(SIGPIPE, &before, nullptr);
}

std::atomic<int> g_signals{0};
void CountSignal(int) {
    ++g_signals;
}

// The state letter of a thread of this process ('S': asleep, here in a write to a full pipe).
char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Polls until done() holds; false when it never does (the test then fails instead of hanging).
bool Await(const std::function<bool()>& done) {
    for (int i = 0; i < 20000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A signal without SA_RESTART breaks a blocked write off: with bytes stored it returns short,
// before any it fails with EINTR. The writer is signalled twice each time the pipe is full (so
// both happen), then the reader empties the pipe in small pieces.
TEST(WriteAll, GoesOnAfterShortAndInterruptedWrites) {
    struct sigaction count {};
    count.sa_handler = &CountSignal;
    sigemptyset(&count.sa_mask);
    count.sa_flags = 0;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR1, &count, &before), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &pipeBefore), 0);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd reader(ends[0]);
    const UniqueFd writer(ends[1]);
    const int capacity = ::fcntl(writer.Get(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    constexpr int kRounds = 3;
    const std::string payload = Pattern(static_cast<std::size_t>(capacity) * (kRounds + 2));

    std::atomic<pid_t> writerTid{0};
    std::atomic<bool> written{false};
    bool ok = false;
    int error = 0;
    std::thread thread([&] {
        writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        ok = WriteAll(writer.Get(), payload);
        error = errno;
        written = true;
    });
    // A failed check ends the test: the reader goes, so the writer fails (EPIPE) and ends too.
    struct Ending {
        std::thread& thread;
        UniqueFd& reader;
        ~Ending() {
            reader.Reset();
            thread.join();
        }
    } ending{thread, reader};
    ASSERT_TRUE(Await([&] { return writerTid.load() != 0; }));

    const auto pipeFullAndWriterAsleep = [&] {
        int queued = 0;
        return ::ioctl(reader.Get(), FIONREAD, &queued) == 0 && queued == capacity &&
               ThreadState(writerTid.load()) == 'S';
    };
    std::string received;
    std::string piece(512, '\0');
    const auto readPieces = [&](std::size_t total) {
        for (std::size_t got = 0; got < total;) {
            const ssize_t n = ::read(reader.Get(), piece.data(), piece.size());
            if (n <= 0) {
                return false;
            }
            received.append(piece.data(), static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    int sent = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int twice = 0; twice < 2; ++twice) {
            ASSERT_TRUE(Await(pipeFullAndWriterAsleep)) << "round " << round;
            ASSERT_EQ(::pthread_kill(thread.native_handle(), SIGUSR1), 0);
            ++sent;
            ASSERT_TRUE(Await([&] { return g_signals.load() == sent; }));
        }
        ASSERT_TRUE(readPieces(static_cast<std::size_t>(capacity)));
    }
    EXPECT_FALSE(written.load()); // every signal came while the write was still under way
    ASSERT_TRUE(readPieces(payload.size() - received.size()));
    ASSERT_TRUE(Await([&] { return written.load(); }));
    ::sigaction(SIGUSR1, &before, nullptr);
    ::sigaction(SIGPIPE, &pipeBefore, nullptr);

    EXPECT_TRUE(ok) << std::strerror(error);
    EXPECT_EQ(g_signals.load(), 2 * kRounds);
    EXPECT_TRUE(received == payload) << "received " << received.size() << " of " << payload.size() << " bytes";
}

TEST(UniqueFd, ClosesItsDescriptorOnceAcrossMoves) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const UniqueFd reader(ends[0]);
    const int fd = ends[1];
    {
        std::optional<UniqueFd> first(std::in_place, fd);
        std::optional<UniqueFd> second(std::in_place, std::move(*first));
        UniqueFd third;
        third = std::move(*second);
        EXPECT_EQ(first->Get(), -1);
        EXPECT_EQ(second->Get(), -1);
        EXPECT_EQ(third.Get(), fd);
        first.reset();
        second.reset();
        EXPECT_TRUE(IsOpen(fd)) << "a moved-from owner closed the descriptor";
        third.Reset();
        EXPECT_FALSE(IsOpen(fd));

        // Another file now gets the number: no owner left over may close it.
        const UniqueFd other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(other.Valid());
        ASSERT_EQ(::dup2(other.Get(), fd), fd);
        { UniqueFd moved(std::move(third)); }
        EXPECT_TRUE(IsOpen(fd)) << "a closed owner closed the descriptor again";
        ::close(fd);
    }

    // Taking another descriptor closes the one held; Release gives it up unclosed.
    int a[2];
    int b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    UniqueFd owner(a[0]);
    owner = UniqueFd(b[0]);
    EXPECT_FALSE(IsOpen(a[0]));
    EXPECT_TRUE(IsOpen(b[0]));
    const int released = owner.Release();
    EXPECT_EQ(released, b[0]);
    { const UniqueFd gone(std::move(owner)); }
    EXPECT_TRUE(IsOpen(b[0]));
    UniqueFd again(released);
    EXPECT_TRUE(again.Close());
    EXPECT_FALSE(IsOpen(b[0]));
    EXPECT_TRUE(again.Close()); // nothing held: nothing closed twice
    ::close(a[1]);
    ::close(b[1]);
}

// An error path that closes its descriptor on the way out still reports its own failure.
TEST(UniqueFd, ClosingOnTheWayOutKeepsErrno) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    {
        const UniqueFd held(ends[0]);
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(IsOpen(ends[0]));
}

} // namespace
} // namespace zbg
