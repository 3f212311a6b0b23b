#pragma once

#include <string>

namespace zbg {

// Folder of the running executable, with a trailing '/'. Every file the program uses is named
// relative to it ("db/zbg.ini", "db/zbg_data.db", "db/tmp.dat", "tmp.dat").
std::string ProgramFolder();

bool FileExists(const std::string& path);

// Removes a file; true when no file is left at the path afterwards.
bool RemoveFile(const std::string& path);

} // namespace zbg
