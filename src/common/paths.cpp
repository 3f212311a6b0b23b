#include "common/paths.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zbg {

std::string ProgramFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "./";
    }
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool RemoveFile(const std::string& path) {
    if (std::remove(path.c_str()) == 0) {
        return true;
    }
    return errno == ENOENT;
}

} // namespace zbg
