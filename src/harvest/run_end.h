#pragma once

// How a harvest run ended, settled once by the worker and carried in its end report.

#include <optional>

#include "common/result.h"

namespace zbg {

// In the order of precedence: a fault outweighs a stop, a stop an unreachable site, and so on.
enum class RunOutcome {
    RowsWritten,     // the run wrote at least one shop row
    NothingFound,    // the run ended normally without a row
    MissedPages,     // the run got to its end, but pages it could not get are still missing
    SiteUnreachable, // the site never answered: the run ended at its first page
    SiteRefusing,    // three pages in a row were missed: the run ended in order, like a stop
    Stopped,         // a stop was requested
    Failed,          // a file or database fault cut the run short, or a resume's journal was refused
};

// The end report of a run.
struct RunEnd {
    RunOutcome outcome = RunOutcome::RowsWritten;
    // What cut the run short: a database statement (Database: the database's message); the CSV
    // file, the page file or the journal (LocalFile); a resumed journal the lists or the site do not
    // bear out (JournalRefused, Input); the fetcher's library (Library); or what no step foresaw
    // (Unforeseen). UTF-8.
    std::optional<Error> error;
    int missedPages = 0;        // pages of the run still missing at its end (journaled for a resume)
    bool outputWritten = false; // the run emptied and wrote its output file (a first page was read)
};

} // namespace zbg
