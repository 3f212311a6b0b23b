#pragma once

// The set-up of a harvest run, the same for the window and zbg-harvest: the folder's and the
// output's locks, and what is checked and prepared before the run touches the output. Each front
// end only asks its own question between the steps (whether to resume) and shows the error.

#include <memory>
#include <optional>
#include <string>

#include "common/folder_lock.h"
#include "common/program_folder.h"
#include "common/result.h"
#include "harvest/journal.h"
#include "harvest/output_path.h"

namespace zbg {

class Database;

// <output>.zbglock beside the output file.
std::string OutputLockPath(const std::string& outputPath);

// One run per output file: an flock on a file of its own beside the output (not on the output,
// which a resume's merge replaces), held from the set-up to the run's end. Released by removing
// the file, then unlocking it, so a run that opened the file meanwhile sees that its inode is gone
// and makes a new one.
class OutputLock {
public:
    // Tries once, without waiting; a link at the lock's path is never followed. outputPath is
    // taken as it is: LockRunOutput resolves the name first.
    explicit OutputLock(const std::string& outputPath);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    // False when another run holds the output, or the lock file could not be made.
    bool Held() const { return fd_ >= 0; }
    // The file the lock is for, as it was given.
    const std::string& OutputPath() const { return outputPath_; }
    // Why the lock file could not be opened (errno); 0 when it could, or another run held it.
    int OpenError() const { return openError_; }

private:
    std::string outputPath_;
    std::string path_;
    int fd_ = -1;
    int openError_ = 0;
};

// What a set-up gives the run; nothing is changed when it refused.
struct RunSetup {
    // The file the run writes (ResolveOutputPath): its journal, lock and merge file lie beside it,
    // and every later step takes this path, never the name the user gave.
    std::string outputPath;
    // The output's lock: keep it until the run's worker has returned.
    std::unique_ptr<OutputLock> lock;
    // The set-up created the output file (empty): a run that ends before writing it removes it.
    bool outputMadeBySetup = false;
    // A resume: the journal as LoadJournal read it; its baseUrl is the address the run goes on with.
    std::optional<ResumeState> resume;
};

// The program folder's lock for a run (messages::kFolderBusy, InUse, when another harvest holds it).
Result<std::unique_ptr<FolderLock>> LockRunFolder(const ProgramFolder& folder);

// The output's lock, taken as soon as the file is known and before the question whether to resume:
// on the file ResolveOutputPath finds for outputPath (its refusals come first), so that a run
// through any other name of that file finds it held (messages::kFileInUse, InUse). A lock file the
// folder does not let us make is kOutputFolderNotWritable. The lock's OutputPath is the file's path.
Result<std::unique_ptr<OutputLock>> LockRunOutput(const std::string& outputPath);

// Something lies at the journal's path of the file outputPath leads to (or, when the name is
// refused, of the name itself): a run of that file may not have ended.
bool JournalThere(const std::string& outputPath);

// The set-up of a fresh run on the file outputPath leads to (ResolveOutputPath; RunSetup::outputPath),
// run in folder. Takes the output's lock unless lock holds it already (for that same file). Checks the journal's path
// and a workbook run's working file's (RowsFilePath; nothing there, or a plain file; anything else is refused
// before the output is touched, and never opened), that the
// output can be written (not a folder nor a FIFO; opened without being cut, created empty when missing) and that the
// folder's page file can be written. Only then does it empty the shop table of shops (a run that skips duplicates;
// nullptr keeps it) and remove an earlier run's journal and working file. A refusal leaves the output, the journal and
// the shop table as they were. The output is never emptied here: the worker does that once the run's first page was
// read.
Result<RunSetup> PrepareFreshRun(const std::string& outputPath, const ProgramFolder& folder, Database* shops,
                                 std::unique_ptr<OutputLock> lock = nullptr);

// The set-up of a resume of the run whose journal lies beside the file outputPath leads to
// (ResolveOutputPath; RunSetup::outputPath): takes the output's lock
// unless lock holds it already, reads the journal (LoadJournal), takes siteAddress (the user's,
// already checked) or else the journal's own address, which must pass the rules of the setting,
// and checks the folder's page file. Nothing is changed.
Result<RunSetup> PrepareResume(const std::string& outputPath, const ProgramFolder& folder,
                               std::unique_ptr<OutputLock> lock = nullptr, const std::string& siteAddress = {});

} // namespace zbg
