/*
 * Reads, tests, removes and names local files. ReadRegularFile opens the path without blocking and
 * passes the descriptor to ReadOpenFile, which refuses anything but a regular file and reads up to
 * end of file. ReadWholeFile turns any result other than Done into a LocalFile error naming the
 * path, and LoadLines splits those bytes into lines. FolderOfPath and WithExtension work on the
 * text alone and never touch the disk.
 */
#include "common/paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "common/posix_io.h"
#include "common/text.h"

namespace zbg {
namespace {

// A file of ours that could not be read (its path follows).
constexpr std::string_view kFileNotRead = "ファイルを読み込めませんでした: ";

} // namespace

bool FileExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a missing or inaccessible path return false instead of
    // throwing.
    return std::filesystem::is_regular_file(path, ec);
}

namespace {

FileRead ReadOpenFile(int fd, std::string& bytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return FileRead::Unreadable;
    }
    if (!S_ISREG(status.st_mode)) {
        return FileRead::NotAFile;
    }
    // One allocation at the size; a file that grows meanwhile is read on to its end.
    bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    // The buffer is one byte larger than the size, so an unchanged file ends on a zero-byte read
    // without any regrowth. For example, a 100-byte file gets a 101-byte buffer, the first read
    // returns 100 and the next returns 0.
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            // The buffer is only full when the file grew after fstat, so its capacity doubles and
            // reading goes on.
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            // An interrupted read is repeated at the same offset.
            if (errno == EINTR) {
                continue;
            }
            return FileRead::Unreadable;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    // Drops the spare capacity, keeping only the bytes actually read.
    bytes.resize(used);
    return FileRead::Done;
}

} // namespace

FileRead ReadRegularFile(const std::string& path, std::string& bytes) {
    // Clearing first leaves bytes empty on every early failure return below.
    bytes.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        // errno is saved before stat can overwrite it.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return FileRead::Missing;
        }
        struct stat status {};
        // An existing path that is not a regular file is reported as NotAFile rather than
        // Unreadable.
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            return FileRead::NotAFile;
        }
        return FileRead::Unreadable;
    }
    // The descriptor is closed by UniqueFd on every return.
    const FileRead result = ReadOpenFile(file.Get(), bytes);
    if (result != FileRead::Done) {
        // Bytes from a read that failed partway are discarded.
        bytes.clear();
    }
    return result;
}

Result<std::string> ReadWholeFile(const std::string& path) {
    std::string bytes;
    if (ReadRegularFile(path, bytes) != FileRead::Done) {
        return Failure(ErrorKind::LocalFile, std::string(kFileNotRead) + path);
    }
    return bytes;
}

Result<std::vector<std::string>> LoadLines(const std::string& path) {
    Result<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
        return Failure(bytes.error());
    }
    return SplitLines(*bytes);
}

bool RemoveFile(const std::string& path) {
    if (std::remove(path.c_str()) == 0) {
        return true;
    }
    // Nothing at the path also counts as success.
    return errno == ENOENT;
}

std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For example, "/a" gives "/" and "a/b" gives "a".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string WithCsvExtension(const std::string& path) {
    return WithExtension(path, ".csv");
}

std::string WithExtension(const std::string& path, std::string_view extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot only starts an extension when it comes after the last slash, so "d.v/a" has none.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    // The whole tail from the last dot is compared, so "a.CSV" stays as it is, while "a.v2" with
    // ".xlsx" becomes "a.v2.xlsx".
    return hasExtension && EqualTextNoCase(std::string_view(path).substr(dot), extension)
               ? path
               : path + std::string(extension);
}

} // namespace zbg
