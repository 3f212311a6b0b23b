#pragma once

// The search result reader: one result page of the site, its hit count and its shop entries,
// each shop handed to the shop page reader.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fetch.h"
#include "common/page_text.h"
#include "common/result.h"
#include "common/retry.h"
#include "common/stop.h"
#include "harvest/run_probe.h"
#include "harvest/shop_page.h"

namespace zbg {

// Pause after every result page fetch, in the program.
inline constexpr int kResultPagePauseMs = 300;

// One shop entry of a result page.
struct ResultEntry {
    PageText piece; // shop path piece, as the shop page address takes it
    PageText intro; // intro text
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

// One search of a run, as its reader takes it.
struct SearchJob {
    int search = 0;      // its index among the run's searches
    std::string path;    // the site path of its result page
    int firstEntry = 0;  // a resumed search goes on after the entries its journal records
    std::string baseUrl; // the site's origin, without trailing slash
    const StopToken& stop;
    int resultPauseMs = kResultPagePauseMs;
    int shopPauseMs = kShopPagePauseMs;
    bool checkDuplicates = false;  // shops the run already wrote are left out
    RunProbe* probe = nullptr;     // tests only
    RowForm form = RowForm::Cp932; // of the rows the run writes
};

// Where the reader of a search hands on what it found. Each call returns before the next page is
// fetched; an error ends the search at once and is returned by the reader.
class SearchSink {
public:
    virtual ~SearchSink() = default;

    // The search's result page was missed after all its tries (before the pause after it).
    virtual Result<void> ResultMissed(int search) = 0;
    // Whether the run already wrote the shop; a new one is recorded as written. Asked only when the
    // job checks duplicates.
    virtual Result<bool> IsDuplicate(const std::string& shopId) = 0;
    // A shop's page was read (page.row holds its row) or missed, within the pause after it: the row
    // is written, synced and journaled (or the miss journaled) before this returns. entry is the
    // shop's place on the result page, shopId the one the duplicate check recorded (empty without
    // the check).
    virtual Result<void> ShopDone(int search, int entry, const ResultEntry& shop, const std::string& shopId,
                                  const ShopPage& page) = 0;
    // The counts of the search, to be shown.
    virtual void ShowCounts(int search, int done, int hits) = 0;
};

// Why the reader of a search returned.
enum class SearchEnd {
    Done,    // every entry up to the hit count was handled (none when the result page was missed)
    Stopped, // a stop request came first
};

// What one search gave.
struct SearchResult {
    int hits = 0;              // the hit count the result page reported; 0 when it was missed
    int entriesDone = 0;       // entries handled, those before the job's first entry counted as handled
    bool resultMissed = false; // the result page was missed after all its tries
    SearchEnd end = SearchEnd::Done;
};

// The fetch of a search's result page and the pause after it, as the reader of a search and a
// resume's second try at a missed result page both go through them.
struct ResultPageFetch {
    int search = 0;
    std::string url;
    const StopToken& stop;
    int pauseMs = kResultPagePauseMs;
    RunProbe* probe = nullptr; // tests only
    // A stopped fetch returns at once, before the probe hears of the pause.
    bool endWhenStopped = false;
    // A missed page is handed here before the pause; an error ends the fetch with it.
    std::function<Result<void>()> missed;
};

// Fetches the page into lines (the fetch empties them first), tells the probe of the pause, hands
// a miss on, then pauses.
Result<PageOutcome> FetchResultPage(const ResultPageFetch& page, const PageFetch& fetch,
                                    std::vector<std::string>& lines);

// The shop ID the duplicate check records for a shop path piece.
std::string ShopIdOf(const PageText& piece);

// One search: fetches base address + path, reads the hit count, then reads every entry's shop from
// the job's first entry up to that count (duplicates of this run left out when the job asks for
// it), showing the counts after every counted entry. A result page that was missed gives no
// entries.
Result<SearchResult> ReadSearchResults(const SearchJob& job, const PageFetch& fetch, SearchSink& sink);

} // namespace zbg
