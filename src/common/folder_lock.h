#pragma once

// One harvest per program folder: two harvests in one folder would overwrite each other's page
// file and could write one search's shop values into another's rows. The lock is an flock on the
// folder's database file, which SQLite's own (fcntl) locks do not see; the window's run and
// zbg-harvest take the same one.

#include <string>

namespace zbg {

class FolderLock {
public:
    // Tries once, without waiting.
    explicit FolderLock(const std::string& dbPath);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace zbg
