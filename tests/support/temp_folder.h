#pragma once

// A temporary program folder for one test: a fresh folder under the system's temp folder with an
// empty db/ inside, removed with everything in it when the object goes.
//
//     zbg::test::TempFolder folder;
//     zbg::test::WriteFile(folder.File("db/zbg.ini"), "[Config]\r\n");
//     RunSomething(folder.Path());        // "/tmp/zbg-test-XXXXXX/"

#include <string>
#include <string_view>

namespace zbg::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending in '/', as the program folder is given.
    const std::string& Path() const { return path_; }
    // Path() + relative name, e.g. File("db/tmp.dat").
    std::string File(std::string_view relative) const;

private:
    std::string path_;
};

// Whole-file helpers for tests. ReadFile throws std::runtime_error when the file cannot be read;
// WriteFile replaces the file (and throws when it cannot be written).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

} // namespace zbg::test
