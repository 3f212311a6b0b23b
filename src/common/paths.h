#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zbg {

bool FileExists(const std::string& path);

// Reads a whole file as bytes in one read at its size. A LocalFile error naming the path when it
// cannot be read or is no plain file (a folder, a FIFO: never waited on).
Result<std::string> ReadWholeFile(const std::string& path);

// Loads a page file as its lines (as SplitLines cuts them). An error as ReadWholeFile's when the
// file does not exist or cannot be read.
Result<std::vector<std::string>> LoadLines(const std::string& path);

// What reading a file that must be a plain file found.
enum class FileRead {
    Done,
    Missing,    // nothing at the path
    NotAFile,   // a folder, a FIFO, a device or a socket
    Unreadable, // there, but opening or reading it failed
};

// Reads a whole regular file in one pass at its size, never waiting: a FIFO or a device is refused
// before any read. Bytes are empty unless the result is Done.
FileRead ReadRegularFile(const std::string& path, std::string& bytes);

// Removes a file; true when no file is left at the path afterwards.
bool RemoveFile(const std::string& path);

// The folder part of path: "." for a bare name, "/" for a file at the root.
std::string FolderOfPath(const std::string& path);

// The output file's name (encoded bytes): unless its extension is ".csv" in any letter case,
// ".csv" is appended.
std::string WithCsvExtension(const std::string& path);
// The same rule for another extension (with its dot): "a.v2" with ".xlsx" is "a.v2.xlsx".
std::string WithExtension(const std::string& path, std::string_view extension);

} // namespace zbg
