#pragma once

// How a harvest run ended, settled once by the worker and carried in its end report.

#include <string>

namespace zbg {

// In the order of precedence: a fault outweighs a stop, a stop an unreachable site, and so on.
enum class RunOutcome {
    RowsWritten,     // the run wrote at least one shop row
    NothingFound,    // the run ended normally without a row
    SiteUnreachable, // fetches were made and not one was answered
    Stopped,         // a stop was requested
    Failed,          // a file or database fault cut the run short
};

// The end report of a run; both texts CP932.
struct RunEnd {
    RunOutcome outcome = RunOutcome::RowsWritten;
    std::string databaseError; // a database statement failed: the database's message
    std::string fileError;     // the CSV file or the page file could not be opened or written
};

} // namespace zbg
