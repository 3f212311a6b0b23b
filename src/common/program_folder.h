#pragma once

#include <string>

namespace zbg {

// The folder the program's files lie in: the executable's folder, or the one zbg-harvest's --folder
// and the tests name. Every file is named here, relative to it.
class ProgramFolder {
public:
    ProgramFolder() = default;
    // A trailing '/' is added when the path lacks one.
    explicit ProgramFolder(std::string path);
    // The folder of the running executable.
    static ProgramFolder OfExecutable();

    const std::string& Path() const { return path_; }        // with its trailing '/'
    std::string DataFolder() const { return path_ + "db/"; } // the folder the lock is taken on
    std::string Database() const { return path_ + "db/zbg_data.db"; }
    std::string Settings() const { return path_ + "db/zbg.ini"; }
    std::string RunPageFile() const { return path_ + "db/tmp.dat"; }  // a harvest's page file
    std::string RefreshPageFile() const { return path_ + "tmp.dat"; } // a master refresh's page file

private:
    std::string path_;
};

} // namespace zbg
