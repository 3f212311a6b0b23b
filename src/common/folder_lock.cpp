/*
 * Takes an exclusive, non-waiting flock on the data folder for the object's lifetime; closing the
 * descriptor releases it.
 */
#include "common/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zbg {

FolderLock::FolderLock(const ProgramFolder& folder)
    : fd_(open(folder.DataFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // A failed open leaves fd_ negative, so flock is never tried and Held() is false.
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace zbg
