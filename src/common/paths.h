#pragma once

#include <string>

namespace zbg {

// Folder of the running executable, with a trailing '/'. Every file the program uses is named
// relative to it ("db/zbg.ini", "db/zbg_data.db", "db/tmp.dat", "tmp.dat").
std::string ProgramFolder();

bool FileExists(const std::string& path);

// Reads a whole file as bytes. False (and bytes empty) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Removes a file; true when no file is left at the path afterwards.
bool RemoveFile(const std::string& path);

} // namespace zbg
