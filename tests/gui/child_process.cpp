/*
 * Starts a program for a test with posix_spawn and follows it until it ends. Start builds the
 * child's environment from this process's variables minus those named in environment, then appends
 * the given pairs, and sends the child's output and errors to one file. Running polls with a
 * non-blocking waitpid and, once the child is reaped, sets ended_ and the exit code, so no later
 * call waits on a pid already reaped. Terminate and Kill go through Running first, and the
 * destructor calls Kill, so a child still running is killed and reaped when its object goes.
 */
#include "child_process.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <QTest>

extern char** environ;

namespace zbg::test {

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::string& outputFile) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        bool replaced = false;
        for (const auto& [name, value] : environment) {
            // A prefix match on name plus '=', so a variable named PATHEXT is kept when only PATH
            // is given.
            replaced = replaced || variable.rfind(name + "=", 0) == 0;
        }
        if (!replaced) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    // The pointers point into argv and variables, so both vectors must outlive the spawn call.
    for (std::string& arg : argv) {
        argvPointers.push_back(arg.data());
    }
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& variable : variables) {
        envPointers.push_back(variable.data());
    }
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error becomes a copy of the file opened on descriptor 1, so both streams land in
    // the one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // With pid_ at -1, Running, Kill and Terminate do nothing for a start that failed.
        pid_ = -1;
        return false;
    }
    ended_ = false;
    return true;
}

bool ChildProcess::Running() {
    if (pid_ < 0 || ended_) {
        return false;
    }
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // waitpid gives 0 while the child runs; on an error it gives -1, which reads as not running
    // but leaves ended_ false.
    return done == 0;
}

bool ChildProcess::WaitForEnd(std::chrono::milliseconds bound) {
    // qWaitFor keeps the event loop turning while it polls.
    return QTest::qWaitFor([this] { return !Running(); }, static_cast<int>(bound.count()));
}

void ChildProcess::Terminate(std::chrono::milliseconds bound) {
    if (!Running()) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + bound;
    while (Running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
}

void ChildProcess::Kill() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A blocking wait after SIGKILL reaps the child, so it leaves no zombie.
        waitpid(pid_, &status, 0);
        ended_ = true;
        exitCode_ = -1;
    }
}

void ChildProcess::Terminate() {
    if (Running()) {
        ::kill(pid_, SIGTERM);
    }
}

} // namespace zbg::test
