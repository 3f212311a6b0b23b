#include "shell/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zbg {

std::string SingleInstanceGuard::LockPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime != nullptr && runtime[0] != '\0' && std::filesystem::is_directory(runtime, ec)) {
        return std::string(runtime) + "/" + name + ".lock";
    }
    // A shared temp folder: the uid keeps users apart.
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) {
        temp = "/tmp";
    }
    return temp + "/" + name + "-" + std::to_string(getuid()) + ".lock";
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
