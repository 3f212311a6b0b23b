/*
 * Turns SIGTERM into a window close. The signal handler only writes a byte into a non-blocking
 * pipe. A notifier on the pipe's read end then closes the window from the Qt event loop.
 * CatchTermination must run before CloseOnTermination is made, or no notifier exists.
 */
#include "shell/termination.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>

namespace zbg {
namespace {

// The handler's only work is one byte into this pipe; the event loop reads it.
int terminationPipe[2] = {-1, -1};

extern "C" void OnTermination(int) {
    // errno is restored so the interrupted code never sees the write's errno.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(terminationPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void CatchTermination() {
    // A second call does nothing once the pipe exists; a failed pipe2 installs no handler.
    if (terminationPipe[0] >= 0 || pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

class CloseOnTermination::Notifier : public QSocketNotifier {
public:
    Notifier(int fd, QWidget& window) : QSocketNotifier(fd, QSocketNotifier::Read) {
        QObject::connect(this, &QSocketNotifier::activated, &window, [fd, &window] {
            char bytes[16];
            // The read end is non-blocking, so the loop stops once the pipe is empty; signals that
            // piled up give one close.
            while (read(fd, bytes, sizeof bytes) > 0) {
            }
            window.close();
        });
    }
};

CloseOnTermination::CloseOnTermination(QWidget& window)
    : notifier_(terminationPipe[0] >= 0 ? new Notifier(terminationPipe[0], window) : nullptr) {}

CloseOnTermination::~CloseOnTermination() {
    delete notifier_;
}

} // namespace zbg
