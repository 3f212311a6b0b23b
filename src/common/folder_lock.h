#pragma once

// One harvest per program folder: two harvests in one folder would overwrite each other's page
// file and could write one search's shop values into another's rows. The lock is an flock on the
// folder that holds the database file, taken by the window's run and by zbg-harvest alike. The
// database file itself is never opened here: closing a descriptor of it would drop the process's
// SQLite (fcntl) locks on it.

#include "common/program_folder.h"

namespace zbg {

class FolderLock {
public:
    // Locks the folder that holds the database. Tries once, without waiting.
    explicit FolderLock(const ProgramFolder& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace zbg
