/*
 * Turns the user's name into the one path a run writes. ResolveOutputPath follows symbolic links
 * itself with lstat and readlink, rebuilding each hop from the real path of the link's folder. It
 * then requires an existing folder, side-file names that fit, and, for an existing file, a plain
 * file with one link. OutputFileName only refuses folder names and adds the extension. Every
 * refusal is a Failure whose message names the path or folder.
 */
#include "harvest/output_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"
#include "harvest/journal.h"
#include "harvest/run_setup.h"

namespace zbg {
namespace {

// More links in a row than this are a loop, as the system counts them.
constexpr int kMaxLinks = 40;

// The message text with the name appended.
Failure Refused(std::string_view message, const std::string& what) {
    return Failure(ErrorKind::LocalFile, std::string(message) + what);
}

// Everything after the last slash, or the whole path if there is none; "a/" gives "".
std::string LastPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty name is not a folder; "x/", "a/." and ".." are.
bool NamesAFolder(const std::string& name) {
    const std::string last = LastPart(name);
    return !name.empty() && (last.empty() || last == "." || last == "..");
}

// readlink neither terminates the text nor reports truncation. A result that fills the buffer may
// be cut, so the buffer doubles (256, 512, ...) until the target fits with room to spare.
std::optional<std::string> LinkTarget(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
        if (got < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Why the folder of path cannot take the output, from the errno of looking at it.
Failure FolderRefused(const std::string& path, const std::string& folder, int error) {
    // Any error other than these two, such as ENOENT or ENOTDIR, counts as a missing folder.
    if (error == ENAMETOOLONG) {
        return Refused(messages::kOutputNameTooLong, path);
    }
    if (error == EACCES) {
        return Refused(messages::kOutputFolderNotWritable, folder);
    }
    return Refused(messages::kOutputFolderMissing, folder);
}

// The real path of path's folder with path's last part: the one name of a link's target.
Result<std::string> InRealFolder(const std::string& path) {
    const std::string folder = FolderOfPath(path);
    // With nullptr, realpath allocates the result, which is freed below.
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        return FolderRefused(path, folder, errno);
    }
    std::string joined(real);
    std::free(real);
    // The root's real path already ends in a slash: a target "/x" gives "/x", not "//x".
    if (joined != "/") {
        joined += '/';
    }
    return joined + LastPart(path);
}

// The journal, the lock, the merge file and the working file beside path fit the folder's file system.
bool NamesFit(const std::string& path, const std::string& folder) {
    // pathconf gives -1 when it reports no limit; NAME_MAX is used then.
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) {
        nameMax = NAME_MAX;
    }
    const std::size_t name = LastPart(path).size();
    for (const std::string& beside :
         {JournalPath(path), MergeTempPath(path), OutputLockPath(path), RowsFilePath(path, OutputKind::Xlsx)}) {
        // Each side file's last part is path's last part plus what the helper adds. A 250-byte
        // name with a 10-byte suffix is too long under a 255 limit.
        if (name + (beside.size() - path.size()) > static_cast<std::size_t>(nameMax) || beside.size() >= PATH_MAX) {
            return false;
        }
    }
    return true;
}

} // namespace

Result<std::string> OutputFileName(const std::string& name, OutputKind kind) {
    if (NamesAFolder(name)) {
        return Refused(messages::kOutputNamesAFolder, name);
    }
    return WithExtension(name, KindExtension(kind));
}

Result<std::string> ResolveOutputPath(const std::string& given) {
    if (NamesAFolder(given)) {
        return Refused(messages::kOutputNamesAFolder, given);
    }
    std::string path = given;
    struct stat info {};
    bool there = false;
    // Each pass lstats path and replaces a link with its target, placed in the target's real
    // folder, for at most kMaxLinks hops.
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENAMETOOLONG) {
                return Refused(messages::kOutputNameTooLong, path);
            }
            // Missing: the folder's check below tells whether the file may be made.
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            there = true;
            break;
        }
        if (links == kMaxLinks) {
            return Refused(messages::kOutputNotAFile, given);
        }
        const std::optional<std::string> target = LinkTarget(path);
        if (!target || target->empty()) {
            return Failure(ErrorKind::InUse, std::string(messages::kFileInUse));
        }
        if (NamesAFolder(*target)) {
            return Refused(messages::kOutputNamesAFolder, path);
        }
        // A relative target is resolved against the folder of the link itself.
        Result<std::string> real = InRealFolder(target->front() == '/' ? *target : FolderOfPath(path) + "/" + *target);
        if (!real) {
            return Failure(real.error());
        }
        path = std::move(*real);
    }
    const std::string folder = FolderOfPath(path);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) {
        return FolderRefused(path, folder, errno);
    }
    if (!S_ISDIR(folderInfo.st_mode)) {
        return Refused(messages::kOutputFolderMissing, folder);
    }
    if (!NamesFit(path, folder)) {
        return Refused(messages::kOutputNameTooLong, path);
    }
    // Only an existing file is checked; an absent one may still be created.
    if (there) {
        if (S_ISDIR(info.st_mode)) {
            return Refused(messages::kOutputNamesAFolder, path);
        }
        if (!S_ISREG(info.st_mode)) {
            return Refused(messages::kOutputNotAFile, path);
        }
        if (info.st_nlink > 1) {
            return Refused(messages::kOutputHardLinked, path);
        }
    }
    return path;
}

} // namespace zbg
