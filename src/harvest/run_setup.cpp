#include "harvest/run_setup.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/messages.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"
#include "store/database.h"

namespace zbg {
namespace {

// A lock file removed by its holder between our open and our flock is retried with the new one;
// more turns than that mean a path that keeps changing under us.
constexpr int kLockAttempts = 16;

Failure InUse() {
    return Failure(ErrorKind::InUse, std::string(messages::kFileInUse));
}

Failure JournalPathRefused(const std::string& outputPath) {
    return Failure(ErrorKind::LocalFile, std::string(messages::kJournalNotCreated) + JournalPath(outputPath));
}

Failure RowsPathRefused(const std::string& rowsPath) {
    return Failure(ErrorKind::LocalFile, std::string(messages::kWorkingFileNotCreated) + rowsPath);
}

// What lies at the path of a file a fresh run makes new: true for a plain file an earlier run left,
// false for nothing; nullopt for anything else, which is refused (never followed or opened).
std::optional<bool> EarlierRunsFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        return S_ISREG(info.st_mode) ? std::optional<bool>(true) : std::nullopt;
    }
    return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
}

// Before a run touches the output file: the run's page file can be removed and created. No page
// file is left either way.
bool PageFileUsable(const ProgramFolder& folder) {
    const std::string path = folder.RunPageFile();
    if (!RemoveFile(path)) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool closed = std::fclose(file) == 0;
    return RemoveFile(path) && closed;
}

// The lock on a resolved path; a lock file the folder refuses to take is the folder's refusal.
Result<std::unique_ptr<OutputLock>> LockOutputFile(const std::string& path) {
    auto lock = std::make_unique<OutputLock>(path);
    if (lock->Held()) {
        return lock;
    }
    const int error = lock->OpenError();
    struct stat info {};
    if ((error == EACCES || error == EPERM || error == EROFS) && ::lstat(OutputLockPath(path).c_str(), &info) != 0) {
        return Failure(ErrorKind::LocalFile, std::string(messages::kOutputFolderNotWritable) + FolderOfPath(path));
    }
    return InUse();
}

// The lock on the file at path (resolved already), taken here unless the caller holds it. A
// caller's lock for another file means the name now leads elsewhere than when it was locked.
Result<std::unique_ptr<OutputLock>> HoldLock(const std::string& path, std::unique_ptr<OutputLock> lock) {
    if (!lock) {
        return LockOutputFile(path);
    }
    if (!lock->Held() || lock->OutputPath() != path) {
        return InUse();
    }
    return lock;
}

// Opens the output for writing without cutting it, never waiting; made tells whether it was
// created here. The path was resolved: a link there now is not followed. A folder cannot be opened
// so; a FIFO is refused unopened, since opening it would end its reader's input and leave the run
// waiting for another.
bool OutputWritable(const std::string& path, bool& made) {
    made = false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return false;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Exclusive: a dangling link is not followed, and made is only ever our own file.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        made = fd >= 0;
    }
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

std::string OutputLockPath(const std::string& outputPath) {
    return outputPath + ".zbglock";
}

OutputLock::OutputLock(const std::string& outputPath) : outputPath_(outputPath), path_(OutputLockPath(outputPath)) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Read-only is enough for flock, so a lock file another user left behind still serves.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            openError_ = errno;
            return;
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return;
        }
        // The holder before us may have removed the file after we opened it: ours must be the one
        // at the path, or two runs would each hold a lock of their own.
        struct stat named {};
        if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

OutputLock::~OutputLock() {
    if (fd_ >= 0) {
        // Removed while still locked: whoever opens the path next gets a file nobody else holds.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
}

Result<std::unique_ptr<FolderLock>> LockRunFolder(const ProgramFolder& folder) {
    auto lock = std::make_unique<FolderLock>(folder);
    if (!lock->Held()) {
        return Failure(ErrorKind::InUse, std::string(messages::kFolderBusy));
    }
    return lock;
}

Result<std::unique_ptr<OutputLock>> LockRunOutput(const std::string& outputPath) {
    const Result<std::string> path = ResolveOutputPath(outputPath);
    if (!path) {
        return Failure(path.error());
    }
    return LockOutputFile(*path);
}

bool JournalThere(const std::string& outputPath) {
    const Result<std::string> path = ResolveOutputPath(outputPath);
    struct stat info {};
    return ::lstat(JournalPath(path ? *path : outputPath).c_str(), &info) == 0;
}

Result<RunSetup> PrepareFreshRun(const std::string& name, const ProgramFolder& folder, Database* shops,
                                 std::unique_ptr<OutputLock> lock) {
    const Result<std::string> resolved = ResolveOutputPath(name);
    if (!resolved) {
        return Failure(resolved.error());
    }
    const std::string& outputPath = *resolved;
    Result<std::unique_ptr<OutputLock>> held = HoldLock(outputPath, std::move(lock));
    if (!held) {
        return Failure(held.error());
    }
    // The journal is always made new; what lies at its path now is looked at, never opened.
    const std::string journal = JournalPath(outputPath);
    const std::optional<bool> oldJournal = EarlierRunsFile(journal);
    if (!oldJournal) {
        return JournalPathRefused(outputPath);
    }
    // So is a workbook run's working file, whatever the kind of this run: an earlier run's goes
    // with its journal.
    const std::string rows = RowsFilePath(outputPath, OutputKind::Xlsx);
    const std::optional<bool> oldRows = EarlierRunsFile(rows);
    if (!oldRows) {
        return RowsPathRefused(rows);
    }
    RunSetup setup;
    if (!OutputWritable(outputPath, setup.outputMadeBySetup)) {
        return InUse();
    }
    // From here a refusal takes back the empty file made above.
    const auto refuse = [&](Failure failure) -> Result<RunSetup> {
        if (setup.outputMadeBySetup) {
            ::unlink(outputPath.c_str());
        }
        return failure;
    };
    if (!PageFileUsable(folder)) {
        return refuse(Failure(ErrorKind::LocalFile, std::string(messages::kPageFileFault)));
    }
    // Emptied before the old journal goes: a resume can fill the table again from a journal, but
    // nothing brings back a removed journal.
    if (shops != nullptr) {
        if (Result<void> cleared = shops->ClearShops(); !cleared) {
            return refuse(Failure(cleared.error()));
        }
    }
    // An earlier run's journal would claim rows of a file this run writes anew.
    if (*oldJournal && ::unlink(journal.c_str()) != 0 && errno != ENOENT) {
        return refuse(JournalPathRefused(outputPath));
    }
    if (*oldRows && ::unlink(rows.c_str()) != 0 && errno != ENOENT) {
        return refuse(RowsPathRefused(rows));
    }
    setup.lock = std::move(held.value());
    setup.outputPath = outputPath;
    return setup;
}

Result<RunSetup> PrepareResume(const std::string& name, const ProgramFolder& folder, std::unique_ptr<OutputLock> lock,
                               const std::string& siteAddress) {
    const Result<std::string> resolved = ResolveOutputPath(name);
    if (!resolved) {
        return Failure(resolved.error());
    }
    const std::string& outputPath = *resolved;
    Result<std::unique_ptr<OutputLock>> held = HoldLock(outputPath, std::move(lock));
    if (!held) {
        return Failure(held.error());
    }
    Result<ResumeState> loaded = LoadJournal(outputPath);
    if (!loaded) {
        return Failure(loaded.error());
    }
    RunSetup setup;
    setup.resume = std::move(*loaded);
    ResumeState& resume = *setup.resume;
    if (!siteAddress.empty()) {
        resume.baseUrl = siteAddress;
    } else {
        // The journal is a file anyone may edit: its address obeys the rules of the setting.
        resume.baseUrl = NormalizeBaseUrl(resume.baseUrl);
        if (resume.baseUrl.empty()) {
            return Failure(ErrorKind::JournalRefused,
                           std::string(messages::kJournalSiteRefused) + JournalPath(outputPath));
        }
    }
    if (!PageFileUsable(folder)) {
        return Failure(ErrorKind::LocalFile, std::string(messages::kPageFileFault));
    }
    setup.lock = std::move(held.value());
    setup.outputPath = outputPath;
    return setup;
}

} // namespace zbg
