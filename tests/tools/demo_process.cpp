/*
 * Runs the build's programs as child processes for tests. DemoProcess starts zbg-demo-site with
 * its standard output on a pipe and reads it one byte at a time up to the first newline, which
 * becomes the base URL. Its standard error goes to a temporary file that Errors reads back, and
 * the destructor kills a child still running and removes that file. RunProgram sends both streams
 * to temporary files, waits up to a minute for the end, then reads and deletes them. HttpGet makes
 * one request with cpp-httplib.
 */
#include "demo_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test's own environment is passed on to each child.
extern char** environ;

namespace zbg::test {
namespace {

std::string ProgramPath(const std::string& name) {
    return std::string(ZBG_PROGRAM_DIR) + "/" + name;
}

const std::string kProgram = ProgramPath("zbg-demo-site");

// A start that takes longer than this is a broken program, not a slow one.
constexpr int kStartLimitMs = 60000;

// mkstemp creates the file as well as the name. It is closed at once because the child reopens it
// by path with O_TRUNC and no O_CREAT, so it must already exist.
std::string TempName(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file");
    }
    ::close(fd);
    return name.data();
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// argv points into all, so all must outlive the posix_spawn call. A non-negative stdoutFd becomes
// the child's standard output; otherwise stdoutPath is opened.
int Spawn(const std::string& program, const std::vector<std::string>& arguments, int stdoutFd,
          const std::string& stdoutPath, const std::string& errorPath) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    return pid;
}

// A program meant to end on its own that is still running after this long is killed, so a broken
// build fails its test instead of hanging it.
constexpr auto kRunLimit = std::chrono::seconds(60);

// Shell convention: a normal exit gives its code, and a signal gives 128 plus its number, so
// SIGKILL gives 137.
int ExitStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int WaitStatus(int pid) {
    int status = 0;
    // Retries when a signal interrupts the wait; any other failure gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return ExitStatus(status);
}

int WaitStatusBounded(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    // Polls every 10 ms without blocking. Past the deadline the child is killed and then reaped
    // with a blocking wait.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            return WaitStatus(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ExitStatus(status);
}

} // namespace

DemoProcess::DemoProcess(std::vector<std::string> arguments) : errorFile_(TempName("zbg-demo-err")) {
    // Port 0 lets the system choose a free port; the server reports the address it got on its
    // first line.
    if (std::find(arguments.begin(), arguments.end(), "--port") == arguments.end()) {
        arguments.insert(arguments.end(), {"--port", "0"});
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid_ = Spawn(kProgram, arguments, fds[1], "", errorFile_);
    ::close(fds[1]);

    std::string line;
    bool complete = false;
    pollfd readable{fds[0], POLLIN, 0};
    // The 60-second limit applies to each byte's wait, not to the whole line. A timeout or a poll
    // error ends the loop with the line incomplete.
    while (!complete && ::poll(&readable, 1, kStartLimitMs) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            complete = true;
        } else {
            line += c;
        }
    }
    // The rest of the output is not needed; a closed pipe must not end the server (it ignores SIGPIPE).
    ::close(fds[0]);
    if (!complete) {
        Stop(SIGKILL);
        throw std::runtime_error("zbg-demo-site printed no base address: " + Errors());
    }
    baseUrl_ = line;
}

DemoProcess::~DemoProcess() {
    // pid_ is positive only while the child has not been stopped, since Stop resets it.
    if (pid_ > 0) {
        Stop(SIGKILL);
    }
    std::error_code ec;
    std::filesystem::remove(errorFile_, ec);
}

// Returns -1 when already stopped. The wait after the signal has no time limit.
int DemoProcess::Stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, signal);
    const int status = WaitStatus(pid_);
    pid_ = -1;
    return status;
}

std::string DemoProcess::Errors() const {
    return Slurp(errorFile_);
}

ProgramResult RunToEnd(const std::vector<std::string>& arguments) {
    return RunProgram("zbg-demo-site", arguments);
}

ProgramResult RunProgram(const std::string& name, const std::vector<std::string>& arguments) {
    const std::string outputFile = TempName("zbg-demo-out");
    const std::string errorFile = TempName("zbg-demo-err");
    ProgramResult result;
    // The output files are read only after the child has ended, or been killed by the bounded
    // wait.
    result.status = WaitStatusBounded(Spawn(ProgramPath(name), arguments, -1, outputFile, errorFile));
    result.output = Slurp(outputFile);
    result.errors = Slurp(errorFile);
    std::error_code ec;
    std::filesystem::remove(outputFile, ec);
    std::filesystem::remove(errorFile, ec);
    return result;
}

HttpAnswer HttpGet(const std::string& baseUrl, const std::string& target) {
    httplib::Client client(baseUrl);
    // The target goes out exactly as given and the body is kept as the server sent it. Timeouts
    // are in seconds.
    client.set_url_encode(false);
    client.set_decompress(false);
    client.set_connection_timeout(10);
    client.set_read_timeout(60);
    HttpAnswer answer;
    if (httplib::Result result = client.Get(target.c_str())) {
        answer.status = result->status;
        answer.body = result->body;
    }
    return answer;
}

} // namespace zbg::test
