#pragma once

// The set-up of a harvest run, the same for the window and zbg-harvest: the lock that names the
// output file, and what is checked before the run touches that file. The set-up never empties the
// output: the worker does that once the run's first page was read.

#include <memory>
#include <optional>
#include <string>

#include "harvest/journal.h"

namespace zbg {

// <output>.zbglock beside the output file.
std::string OutputLockPath(const std::string& outputPath);

// One run per output file: an flock on a file of its own beside the output (not on the output,
// which a resume's merge replaces), held from the set-up to the run's end. Released by removing
// the file, then unlocking it, so a run that opened the file meanwhile sees that its inode is gone
// and makes a new one.
class OutputLock {
public:
    // Tries once, without waiting; a link at the lock's path is never followed.
    explicit OutputLock(const std::string& outputPath);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    // False when another run holds the output, or the lock file could not be made.
    bool Held() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

// Why a set-up refused the run.
enum class SetupError {
    None,
    InUse,          // another run holds the output, or it cannot be written (messages::kFileInUse)
    JournalPath,    // something else than a plain file at the journal's path (kJournalNotCreated)
    JournalRefused, // the journal of a resume is missing, damaged or no longer matches its file
};

// What a set-up gives the run, or why it refused it; nothing is changed when it refused.
struct RunSetup {
    // The output's lock: keep it until the run's worker has returned. Empty after a refusal.
    std::unique_ptr<OutputLock> lock;
    // The set-up created the output file (empty): a run that ends before writing it removes it.
    bool outputMadeBySetup = false;
    // A resume: the journal as LoadJournal read it.
    std::optional<ResumeState> resume;
    SetupError error = SetupError::None;
    std::string errorText; // UTF-8, for the user

    bool Ok() const { return error == SetupError::None; }
};

// A fresh run on outputPath: takes the output's lock unless lock holds it already; checks the
// journal's path (nothing there, or a plain file, which is removed; anything else is refused
// before the output is touched, and never opened) and that the output can be written: not a
// folder nor a FIFO, opened for writing without being cut, created empty when missing.
RunSetup SetUpFreshRun(const std::string& outputPath, std::unique_ptr<OutputLock> lock = nullptr);

// A resume of the run whose journal lies beside outputPath: takes the output's lock unless lock
// holds it already, then reads the journal (LoadJournal).
RunSetup SetUpResume(const std::string& outputPath, std::unique_ptr<OutputLock> lock = nullptr);

} // namespace zbg
