// zbg-harvest: the harvest and the master refreshes of the window, from the command line.

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "cli/harvest_cli.h"
#include "common/program_folder.h"

namespace {

// Read by the harvest's worker thread as well, whichever thread the signal lands on: a lock-free
// atomic is safe both in the handler and across threads.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    interrupted.store(true);
}

// Ctrl-C and SIGTERM are the Cancel button: the run ends in order after the line in hand.
class SignalStop final : public zbg::StopToken {
public:
    bool StopRequested() const override { return interrupted.load(); }
};

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CatchStopSignals();
    const SignalStop stop;
    zbg::CliEnvironment env;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.programFolder = zbg::ProgramFolder::OfExecutable();
    env.errIsTerminal = isatty(STDERR_FILENO) == 1;
    env.terminalColumns = env.errIsTerminal ? TerminalColumns() : 0;
    env.interrupt = &stop;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return zbg::RunHarvestCli(args, env);
}
