#include "common/program_folder.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace zbg {

ProgramFolder::ProgramFolder(std::string path) : path_(std::move(path)) {
    if (path_.empty() || path_.back() != '/') {
        path_ += '/';
    }
}

ProgramFolder ProgramFolder::OfExecutable() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return ProgramFolder("./");
    }
    return ProgramFolder(exe.parent_path().string());
}

} // namespace zbg
