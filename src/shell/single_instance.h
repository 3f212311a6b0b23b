#pragma once

// One running window per user: a lock file held with flock for the life of the process. The
// system drops the lock when the process ends, however it ends.

#include <string>

namespace zbg {

class SingleInstanceGuard {
public:
    // Takes the lock "<name>.lock" in $XDG_RUNTIME_DIR, or "<name>-<uid>.lock" in the temp folder.
    explicit SingleInstanceGuard(const std::string& name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True only when another process holds the lock. A lock file that cannot be used (not ours,
    // not writable) does not keep the program from starting.
    bool AnotherInstanceRunning() const { return anotherRunning_; }

    static std::string LockPath(const std::string& name);

private:
    int fd_ = -1;
    bool anotherRunning_ = false;
};

} // namespace zbg
