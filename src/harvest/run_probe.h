#pragma once

// Tests only: a probe a test hands to a run, told of the run's named moments on the worker's thread,
// where the test may stop the run, end its process as a kill would, or act on its database. A run
// of the program has none.

namespace zbg {

class Database;

// The named moments of a run.
enum class RunPoint {
    Started,       // the journal is made (or reopened), no page has been fetched yet
    SearchBegun,   // a search is journaled, its result page not yet fetched
    ResultPause,   // the result page is fetched, the pause after it under way
    ShopFetch,     // a shop's page is about to be fetched and its row written
    ShopPause,     // a shop's row and record are on disk, the rest of the pause under way
    RowWritten,    // a shop's row is on disk, its journal record not yet
    RecordWritten, // the row's journal record is on disk
    Recovered,     // a resume fetched its missed pages again, their rows not yet merged
    // A resume's merge of the rows it fetched again:
    MergeTempWritten, // the merged file is written beside the output, not yet synced
    MergeTempSynced,  // it is on disk, the journal does not know it yet
    MergeJournaled,   // the journal records the merge, the output is still the old file
    MergeRenamed,     // the merged file replaced the output, the folder not yet synced
    // A workbook run's end:
    WorkbookJournaled, // the workbook is written beside the output and journaled, not yet in place
    WorkbookReplaced,  // it replaced the output, the journal does not know it yet
};

class RunProbe {
public:
    virtual ~RunProbe() = default;

    // Once, before RunPoint::Started: the worker's own database connection, which the test may use
    // as the worker would, on the worker's thread.
    virtual void Opened(Database& db) { static_cast<void>(db); }
    // At each named moment, with the index of the search in hand.
    virtual void At(RunPoint point, int search) = 0;
};

// Tells probe of the moment when there is one.
inline void Probe(RunProbe* probe, RunPoint point, int search) {
    if (probe != nullptr) {
        probe->At(point, search);
    }
}

} // namespace zbg
