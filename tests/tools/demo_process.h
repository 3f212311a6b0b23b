#pragma once

// The zbg-demo-site executable run as a child process for one test: started on port 0, its base
// address read from the first line of its standard output, stopped with a signal at the end.
//
//     zbg::test::DemoProcess site({"--seed", "7", "--shops", "3"});
//     Fetch(site.BaseUrl(), "/SA13/lst/");
//     EXPECT_EQ(site.Stop(SIGTERM), 0);

#include <string>
#include <vector>

namespace zbg::test {

class DemoProcess {
public:
    // Starts the program with these arguments (and "--port 0" unless the arguments name a port)
    // and waits for its first line. Throws std::runtime_error when it does not come.
    explicit DemoProcess(std::vector<std::string> arguments = {});
    ~DemoProcess();
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    const std::string& BaseUrl() const { return baseUrl_; }

    // Sends the signal and waits for the end: the exit status, or 128 + signal when a signal ended it.
    int Stop(int signal);
    // What the program wrote on standard error so far.
    std::string Errors() const;

private:
    int pid_ = -1;
    std::string baseUrl_;
    std::string errorFile_;
};

// Runs the program to its end with these arguments: exit status and standard error.
struct ProgramResult {
    int status = -1;
    std::string output;
    std::string errors;
};
ProgramResult RunToEnd(const std::vector<std::string>& arguments);
// The same for another program of the build (a name in the program folder, e.g. "zbg-harvest").
ProgramResult RunProgram(const std::string& name, const std::vector<std::string>& arguments);

// One GET over 127.0.0.1 with the target sent exactly as given (already percent-encoded).
struct HttpAnswer {
    int status = 0; // 0 when no answer came
    std::string body;
};
HttpAnswer HttpGet(const std::string& baseUrl, const std::string& target);

} // namespace zbg::test
