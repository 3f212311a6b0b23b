#include "shell/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zbg {

namespace {

// "<name><suffix>" in $XDG_RUNTIME_DIR, or "<name>-<uid><suffix>" in the temp folder.
std::string RuntimePath(const std::string& name, const std::string& suffix) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime != nullptr && runtime[0] != '\0' && std::filesystem::is_directory(runtime, ec)) {
        return std::string(runtime) + "/" + name + suffix;
    }
    // A shared temp folder: the uid keeps users apart.
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) {
        temp = "/tmp";
    }
    return temp + "/" + name + "-" + std::to_string(getuid()) + suffix;
}

// Printable ASCII without blanks, as startup IDs and activation tokens are.
bool UsableToken(const std::string& token) {
    return token.size() < static_cast<std::size_t>(kRaiseRequestMax) - 2 &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// One connection attempt; the request sent whole or not. Never waits: a full backlog counts as no
// answer.
bool SendRaiseRequest(const std::string& socketPath, const std::string& request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        return false;
    }
    // In a shared temp folder another user could have put a socket there.
    struct stat info {};
    if (lstat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    bool sent = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
               static_cast<ssize_t>(request.size());
    }
    close(fd);
    return sent;
}

} // namespace

std::string SingleInstanceGuard::LockPath(const std::string& name) {
    return RuntimePath(name, ".lock");
}

std::string SingleInstanceGuard::RaisePath(const std::string& name) {
    return RuntimePath(name, ".raise");
}

bool ReadRaiseRequest(const std::string& request, std::string& token) {
    token.clear();
    if (request.empty() || request.front() != kRaiseRequest) {
        return false;
    }
    const std::size_t end = request.find('\n');
    if (end != std::string::npos && end <= static_cast<std::size_t>(kRaiseRequestMax)) {
        const std::string given = request.substr(1, end - 1);
        if (UsableToken(given)) {
            token = given;
        }
    }
    return true;
}

std::string StartupActivationToken() {
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0' && UsableToken(value)) {
            return value;
        }
    }
    return {};
}

bool AskToRaise(const std::string& socketPath, const std::string& token) {
    const std::string request = kRaiseRequest + (UsableToken(token) ? token : std::string()) + "\n";
    // The holder listens once its application object is up: a start right after it may come early.
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (SendRaiseRequest(socketPath, request)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

SingleInstanceGuard::SingleInstanceGuard(const std::string& name) {
    // No symlinks followed and only our own file used: another user cannot plant or hold it.
    fd_ = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        return;
    }
    struct stat info {};
    if (fstat(fd_, &info) != 0 || info.st_uid != getuid() || !S_ISREG(info.st_mode)) {
        close(fd_);
        fd_ = -1;
        return;
    }
    int rc = 0;
    do {
        rc = flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        anotherRunning_ = (errno == EWOULDBLOCK);
        close(fd_);
        fd_ = -1;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

} // namespace zbg
