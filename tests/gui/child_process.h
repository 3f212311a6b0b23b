#pragma once

// A program started for a test with posix_spawn: no fork of the multi-threaded test process and no
// SIGCHLD handler of our own, which keeps the thread checker's view of the test process whole.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zbg::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args; the environment is this process's with the given variables set.
    // Its standard output and error go to outputFile.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment, const std::string& outputFile);
    // Waits until the program has ended, at most bound; true when it has.
    bool WaitForEnd(std::chrono::milliseconds bound);
    bool Running();
    // After the end: the exit code, or -1 when a signal ended it.
    int ExitCode() const { return exitCode_; }
    void Kill();
    // Sends SIGTERM, as a session's end or kill does; WaitForEnd tells when it has gone.
    void Terminate();
    // Asks the program to end (SIGTERM), as a server that cleans up after itself wants; kills it
    // when it has not ended within bound. Needs no event loop.
    void Terminate(std::chrono::milliseconds bound);

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

} // namespace zbg::test
