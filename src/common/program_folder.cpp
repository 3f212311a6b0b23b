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
#include "common/posix_io.h"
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

// Puts a copy of the file from at to, which must not exist: written beside it, synced, then
// moved into place without ever replacing a file another start put there meanwhile. On failure the
// path that failed.
Result<void> CopyToNewFile(const std::string& from, const std::string& to) {
    const auto failed = [](const std::string& path) { return Failure(ErrorKind::LocalFile, path); };
    const UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) {
        return failed(from);
    }
    struct stat info {};
    if (fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return failed(from);
    }
    const std::string temp = to + ".new-" + std::to_string(getpid());
    unlink(temp.c_str());
    UniqueFd out(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.Valid()) {
        return failed(to);
    }
    // Whatever happens below, no half-written copy is left beside the lists.
    const auto copied = [&]() -> Result<void> {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = read(in.Get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return failed(from);
            }
            if (got == 0) {
                break;
            }
            if (!WriteAll(out.Get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
                return failed(to);
            }
        }
        // A power cut after the move must not leave an empty database in place of the lists.
        if (fsync(out.Get()) != 0 || !out.Close()) {
            return failed(to);
        }
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            // A file system without the flag: a hard link does not replace either.
            if (errno == EINVAL || errno == ENOSYS) {
                if (link(temp.c_str(), to.c_str()) != 0 && errno != EEXIST) {
                    return failed(to);
                }
            } else if (errno != EEXIST) {
                return failed(to);
            }
        }
        return Ok();
    }();
    out.Reset();
    unlink(temp.c_str());
    return copied;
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

Result<void> ProgramFolder::Prepare() const {
    if (Result<void> prepared = PrepareLists(); !prepared) {
        std::string message(messages::kDatabaseMissing);
        if (!prepared.error().text.empty()) {
            message += "\n" + prepared.error().text;
        }
        return Failure(ErrorKind::LocalFile, std::move(message));
    }
    return Ok();
}

// A failure's text is the path that failed.
Result<void> ProgramFolder::PrepareLists() const {
    if (!installed_) {
        return Ok();
    }
    // Without it the first harvest names the page file that cannot be written.
    MakeFolder(cacheFolder_);
    const std::string database = Database();
    std::error_code ec;
    const std::filesystem::file_type found = std::filesystem::symlink_status(database, ec).type();
    if (found == std::filesystem::file_type::none) {
        return Failure(ErrorKind::LocalFile, database);
    }
    if (found != std::filesystem::file_type::not_found) {
        // The user's own lists, refreshed since, or whatever stands there: never overwritten.
        return Ok();
    }
    if (!MakeFolder(path_)) {
        return Failure(ErrorKind::LocalFile, path_.substr(0, path_.size() - 1));
    }
    return CopyToNewFile(delivered_, database);
}

std::string DatabaseMissingMessage(const Result<void>& prepared) {
    return prepared ? std::string(messages::kDatabaseMissing) : prepared.error().text;
}

} // namespace zbg
