#pragma once

// The search result reader: one result page of the site, its hit count and its shop entries,
// each shop handed to the shop page reader.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/fetch.h"
#include "common/retry.h"
#include "common/stop.h"
#include "harvest/shop_page.h"

namespace zbg {

// Pause after every result page fetch, in the program.
inline constexpr int kResultPagePauseMs = 300;

// One shop entry of a result page.
struct ResultEntry {
    std::string piece; // shop path piece (CP932), as the shop page address takes it
    std::string intro; // intro text (CP932)
};

// The hit count the page reports: the first "<sp" line holding "fcLRed" decides. 0 when that
// line lacks "検索結果" or its number does not convert, or when a stop came first.
int ReadHitCount(const std::vector<std::string>& lines, const StopToken& stop);

// The entry that starts at line i, when one does: a "<h3" line with "shopDetailStoreName",
// followed by its link line, not sponsored, with a path piece between two "/". Intro lines past
// the end of the page count as empty.
bool ReadResultEntry(const std::vector<std::string>& lines, std::size_t i, ResultEntry& entry);

// What one loaded result page offers: the hit count it reports and the entries that would be read,
// in page order, no more than that count (none when it is 0 or less). A stop request ends the
// walk after the line in hand.
struct ResultPage {
    int hitCount = 0;
    std::vector<ResultEntry> entries;
};
ResultPage ReadResultPage(const std::vector<std::string>& lines, const StopToken& stop);

// Named moments of a run at which a test can stop it or end it as a kill would.
enum class RunPoint {
    Started,       // the journal is made (or reopened), no page has been fetched yet
    SearchBegun,   // a search is journaled, its result page not yet fetched
    ResultPause,   // the result page is fetched, the pause after it under way
    ShopFetch,     // a shop's page is about to be fetched and its row written
    ShopPause,     // a shop's row and record are on disk, the rest of the pause under way
    RowWritten,    // a shop's row is on disk, its journal record not yet
    RecordWritten, // the row's journal record is on disk
    Recovered,     // a resume fetched its missed pages again, their rows not yet merged
};

// What the reader of one search needs from the run that calls it.
class SearchContext {
public:
    virtual ~SearchContext() = default;

    // The site's origin, without trailing slash.
    virtual const std::string& BaseUrl() const = 0;
    virtual const StopToken& Stop() const = 0;
    // Pause after a result page fetch.
    virtual int ResultPauseMs() const = 0;
    // Fetches one page with the run's retries. Throws when the run must end at once (a page file
    // that could not be stored, a site out of reach).
    virtual PageOutcome FetchPage(const std::string& url, std::vector<std::string>& lines) = 0;
    // The search's result page was missed after all its tries. May throw to end the run.
    virtual void ResultMissed() = 0;
    // How the shop page reader fetches this run's pages; its pageDone and pauseSeam are left to the
    // caller.
    virtual ShopReaderContext ShopReader() = 0;
    // The run leaves out shops it already wrote.
    virtual bool ChecksDuplicates() const = 0;
    // Whether the run already wrote the shop; a new one is recorded as written.
    virtual bool IsDuplicate(const std::string& shopId) = 0;
    // Shows the status of the search in hand with these counts.
    virtual void ShowCounts(int done, int hits) = 0;
    // A shop's page was read (row holds its row) or missed, within the pause after it; entry is the
    // shop's place on the result page, shopId the one the duplicate check recorded (empty without
    // the check). May throw to end the run.
    virtual void ShopDone(int entry, const ResultEntry& shop, const std::string& shopId, const ShopPage& page) = 0;
    // The test seam at this moment, when there is one.
    virtual void Seam(RunPoint point) = 0;
};

// The shop ID the duplicate check records for a shop path piece.
std::string ShopIdOf(std::string_view piece);

// One search: fetches base address + path, reads the hit count, then reads every entry's shop from
// firstEntry up to that count (duplicates of this run left out when the criteria ask for it),
// showing the counts after every counted entry. A result page that was missed gives no entries.
void ReadSearchResults(SearchContext& ctx, std::string_view path, int firstEntry);

} // namespace zbg
