#pragma once

// The two master refreshes: the prefectures' site paths and the sub-area list from the top page and
// the prefecture pages, and the genre list from the 17 genre pages. Both run to their end on the
// calling thread, all or nothing: the lists change only when every page came and gave rows; any
// failure or stop leaves T01_AREA, T02_GROUP and T03_DISH as they were and returns its Error. A page
// the site cannot give for the moment is asked for again after a wait, as a run's pages are.

#include <functional>
#include <string>

#include "common/fetch.h"
#include "common/program_folder.h"
#include "common/result.h"
#include "common/retry.h"
#include "common/stop.h"
#include "store/database.h"

namespace zbg {

// The pages of the two refreshes: one per prefecture, one per genre.
inline constexpr int kPrefectureCount = 47;
inline constexpr int kGenreCount = 17;

// Where the pages come from and where they land.
struct RefreshContext {
    ProgramFolder programFolder; // the page file is its RefreshPageFile()
    std::string baseUrl;         // the site's base address (ReadBaseUrl), without a trailing slash
    FetchLimits limits;
    const StopToken* stop = nullptr;  // abandons the page in hand or a wait; the refresh then changes nothing
    RetryClock* retryClock = nullptr; // the waits before a page's next try; nullptr: SystemRetryClock()
    // Called on the refresh's own thread every second of such a wait (see RetryCountdownText); may
    // be empty.
    RetryCountdown countdown{};
};

// Receives "n/47 取得" / "k/17 取得" (UTF-8) after each page, on the refresh's own thread (the
// window's is a worker thread: the callback hands the text over and touches no widget); the
// command-line tool prints the text.
using RefreshProgress = std::function<void(const std::string& text)>;

// Why a refresh ended without changing the lists, as the Error's kind; its text (UTF-8) names the page:
//   Site      a page did not come whole after its tries, was refused, the top page was not found,
//             or no row came
//   LocalFile the page file could not be removed, written or read, or the fetcher could not start
//   Stopped   the stop request came
//   Database  a statement failed: the database's own message

// Sets AreaID of every prefecture the top page links, then rebuilds T02_GROUP from the page of
// every prefecture with a path. A prefecture page that is not found (404, 410) lists nothing; the
// top page must be a page.
Result<void> RefreshAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress);

// Rebuilds T03_DISH from genre pages 1 to 17: the genre's own row and its sub-genres. A genre page
// that is not found (404, 410) lists nothing.
Result<void> RefreshGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress);

// Both refreshes as one, for a site that is new to the lists: both lists change or neither does.
// beforeCommit, when given, runs once both are rebuilt, just before they are kept; an Error it returns
// leaves both lists as they were and is returned.
Result<void> RefreshBothLists(Database& db, const RefreshContext& context, const RefreshProgress& areaProgress,
                              const RefreshProgress& genreProgress,
                              const std::function<Result<void>()>& beforeCommit = {});

} // namespace zbg
