/*
 * Decides, before the application object exists, whether any display could be reached, and if none
 * can, ends with a fixed line and status. While a ScreenStartWatch lives, a process-wide handler
 * stands in for Qt's: a fatal message ends the process through EndWithoutScreen, and every other
 * message is copied into a shared list. Started, called once the application stands or else by the
 * destructor, restores the earlier handler and replays the held messages in order.
 */
#include "shell/screen_check.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <QString>
#include <QtGlobal>

namespace zbg {
namespace {

bool Given(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A message of Qt's, copied: the context's texts may not outlive the call.
struct HeldMessage {
    QtMsgType type;
    std::optional<std::string> file;
    int line;
    std::optional<std::string> function;
    std::optional<std::string> category;
    QString text;
};

std::optional<std::string> Copy(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

const char* Pointer(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

std::mutex heldMutex;
std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Any fatal message here is taken as a screen that cannot start, so Qt's own abort never runs.
    if (type == QtFatalMsg) {
        EndWithoutScreen();
    }
    // Qt may log from several threads, so the list is only touched under the mutex.
    const std::lock_guard lock(heldMutex);
    held.push_back({type, Copy(context.file), context.line, Copy(context.function), Copy(context.category), text});
}

} // namespace

bool NoScreenGiven(int argc, char** argv) {
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i) {
        // Qt takes the platform argument with one dash or two.
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform") {
            return false;
        }
    }
    if (Given("QT_QPA_PLATFORM") || Given("DISPLAY") || Given("WAYLAND_DISPLAY") || Given("WAYLAND_SOCKET")) {
        return false;
    }
    // A Wayland session finds its display under its default name.
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // An unset session type, or any other than wayland, counts as no screen: with
    // XDG_SESSION_TYPE=x11 and no DISPLAY this returns true.
    return session == nullptr || std::string_view(session) != "wayland";
}

void EndWithoutScreen() {
    const std::string line = std::string(kNoScreenMessage) + "\n";
    // One write, so the line cannot be split by another thread's output.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(kNoScreenStatus);
}

ScreenStartWatch::ScreenStartWatch() {
    // The handler it replaces is kept so Started can put it back.
    previousHandler = qInstallMessageHandler(HoldMessage);
}

ScreenStartWatch::~ScreenStartWatch() {
    Started();
}

void ScreenStartWatch::Started() {
    // Runs once: the destructor calls it again after an explicit call, and then it does nothing.
    if (!watching_) {
        return;
    }
    watching_ = false;
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(heldMutex);
        // The list is taken out under the lock and replayed after the earlier handler is back, in
        // the order the messages came.
        messages.swap(held);
    }
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(Pointer(message.file), message.line, Pointer(message.function),
                                         Pointer(message.category));
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace zbg
