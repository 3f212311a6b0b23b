#include "common/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"

namespace zbg {
namespace {

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// An XDG base directory: the variable when it holds an absolute path (a relative one is to be
// ignored), else its default below the home folder.
std::string BaseFolder(const std::string& variable, const std::string& home, const char* fallback) {
    if (!variable.empty() && variable.front() == '/') {
        return WithSlash(variable);
    }
    return WithSlash(home) + fallback;
}

// Makes folder and its missing parents, each new one private to the user as the XDG rules ask.
bool MakeFolder(std::filesystem::path folder) {
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        return true;
    }
    const std::filesystem::path parent = folder.parent_path();
    if (parent.empty() || parent == folder || !MakeFolder(parent)) {
        return false;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return std::filesystem::is_directory(folder, ec);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Puts a copy of the file from at to, which must not exist: written beside it, synced, then
// moved into place without ever replacing a file another start put there meanwhile. Returns the
// path that failed, or empty.
std::string CopyToNewFile(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return from;
    }
    struct stat info {};
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(in);
        return from;
    }
    const std::string temp = to + ".new-" + std::to_string(getpid());
    unlink(temp.c_str());
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return to;
    }
    std::string failed;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failed = from;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            failed = to;
            break;
        }
    }
    close(in);
    // A power cut after the move must not leave an empty database in place of the lists.
    if (fsync(out) != 0 && failed.empty()) {
        failed = to;
    }
    if (close(out) != 0 && failed.empty()) {
        failed = to;
    }
    if (failed.empty() && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the flag: a hard link does not replace either.
        if (errno == EINVAL || errno == ENOSYS) {
            if (link(temp.c_str(), to.c_str()) != 0 && errno != EEXIST) {
                failed = to;
            }
        } else if (errno != EEXIST) {
            failed = to;
        }
    }
    unlink(temp.c_str());
    return failed;
}

} // namespace

UserEnvironment UserEnvironment::OfProcess() {
    UserEnvironment env;
    env.home = Variable("HOME");
    if (env.home.empty()) {
        if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
            env.home = user->pw_dir;
        }
    }
    env.configHome = Variable("XDG_CONFIG_HOME");
    env.dataHome = Variable("XDG_DATA_HOME");
    env.cacheHome = Variable("XDG_CACHE_HOME");
    return env;
}

ProgramFolder::ProgramFolder(std::string path) : path_(WithSlash(std::move(path))) {}

ProgramFolder ProgramFolder::ForExecutableIn(const std::string& executableFolder, const UserEnvironment& env) {
    const std::string folder = WithSlash(executableFolder);
    std::error_code ec;
    if (std::filesystem::is_directory(folder + "db", ec)) {
        return ProgramFolder(folder);
    }
    ProgramFolder installed;
    installed.installed_ = true;
    installed.path_ = BaseFolder(env.dataHome, env.home, ".local/share/") + "zbg/";
    installed.configFolder_ = BaseFolder(env.configHome, env.home, ".config/") + "zbg/";
    installed.cacheFolder_ = BaseFolder(env.cacheHome, env.home, ".cache/") + "zbg/";
    // <prefix>/bin/zbg delivers its lists in <prefix>/share/zbg.
    const std::filesystem::path prefix = std::filesystem::path(folder).parent_path().parent_path();
    installed.delivered_ = (prefix / "share/zbg/zbg_data.db").string();
    return installed;
}

ProgramFolder ProgramFolder::OfExecutable() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return ProgramFolder("./");
    }
    return ForExecutableIn(exe.parent_path().string(), UserEnvironment::OfProcess());
}

std::string ProgramFolder::SettingsName() const {
    return installed_ ? Settings() : std::string(kPortableSettingsName);
}

std::string ProgramFolder::NameSettingsIn(std::string_view message) const {
    return installed_ ? ReplaceAll(message, kPortableSettingsName, Settings()) : std::string(message);
}

bool ProgramFolder::SettingsFolderReady() const {
    if (installed_) {
        return MakeFolder(configFolder_);
    }
    std::error_code ec;
    return std::filesystem::is_directory(SettingsFolder(), ec);
}

bool ProgramFolder::Prepare() {
    failedPath_.clear();
    if (!installed_) {
        return true;
    }
    // Without it the first harvest names the page file that cannot be written.
    MakeFolder(cacheFolder_);
    const std::string database = Database();
    std::error_code ec;
    const std::filesystem::file_type found = std::filesystem::symlink_status(database, ec).type();
    if (found == std::filesystem::file_type::none) {
        failedPath_ = database;
        return false;
    }
    if (found != std::filesystem::file_type::not_found) {
        // The user's own lists, refreshed since, or whatever stands there: never overwritten.
        return true;
    }
    if (!MakeFolder(path_)) {
        failedPath_ = path_.substr(0, path_.size() - 1);
        return false;
    }
    failedPath_ = CopyToNewFile(delivered_, database);
    return failedPath_.empty();
}

std::string ProgramFolder::DatabaseMissingMessage() const {
    std::string message(messages::kDatabaseMissing);
    if (!failedPath_.empty()) {
        message += "\n" + failedPath_;
    }
    return message;
}

} // namespace zbg
