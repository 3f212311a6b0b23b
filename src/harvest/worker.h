#pragma once

// The harvest worker: one thread per run that crawls every chosen area crossed with every chosen
// genre and appends the shops to the run's CSV file. It never touches the window or the database
// itself: everything of that kind goes through its host, on the host's thread, while the worker
// waits (Synchronize). The window is one host, the command-line harvest another.

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/fetch.h"
#include "harvest/crawl_criteria.h"
#include "harvest/journal.h"
#include "harvest/run_end.h"
#include "harvest/run_state.h"
#include "harvest/search_results.h"
#include "harvest/shop_page.h"

namespace zbg {

class Database;

// Named moments of a run at which a test can stop it or end it as a kill would.
enum class RunPoint {
    Started,       // the CSV header and the journal are on disk, no search has begun
    SearchBegun,   // a search is journaled, its result page not yet fetched
    ResultPause,   // the result page is fetched, the pause after it under way
    ShopFetch,     // a shop's page is about to be fetched and its row written
    ShopPause,     // a shop's row and record are on disk, the rest of the pause under way
    RowWritten,    // a shop's row is on disk, its journal record not yet
    RecordWritten, // the row's journal record is on disk
};

// Thrown by a test seam: the run ends at once, without closing anything or reporting its end, and
// leaves its files as a killed process would.
class RunKilled : public std::exception {
public:
    const char* what() const noexcept override { return "run killed"; }
};

// Where and how the worker fetches.
struct CrawlSettings {
    std::string programFolder; // with its trailing '/'; the page file lies below it
    std::string baseUrl;       // the site's origin, without trailing slash
    int resultPauseMs = kResultPagePauseMs;
    int shopPauseMs = kShopPagePauseMs;
    FetchLimits fetchLimits{};
    // Tests only: called at each named moment with the index of the search in hand.
    std::function<void(RunPoint, int)> testSeam = nullptr;
};

// A page file that cannot be removed, created, written or closed, in a run or before it (UTF-8).
inline constexpr std::string_view kPageFileFault = "作業ファイルに書き込めませんでした。\n"
                                                   "ディスクの空き容量と書き込み権限を確認してください。";

// Before a run touches the output file: the page file below programFolder can be removed and
// created. No page file is left either way.
bool PageFileUsable(const std::string& programFolder);

// What the worker needs from the program that runs it.
class CrawlHost {
public:
    virtual ~CrawlHost() = default;

    // Runs fn on the host's thread (the one that owns the database and the display) with the
    // host's database, and returns after it has run. fn never throws.
    virtual void Synchronize(const std::function<void(Database&)>& fn) = 0;

    // The rest is called only from inside Synchronize.
    // Progress counts searches: position 0, maximum as given.
    virtual void SyncInitProgress(int maximum) = 0;
    // One search more is under way.
    virtual void SyncStepProgress() = 0;
    // The status text (CP932), e.g. "東京都 - 和食 : 3/10件 取得中...".
    virtual void SyncShowStatus(const std::string& text) = 0;
    // The run has ended: Running() is false, the CSV file closed, the page file gone.
    virtual void SyncReportEnd(const RunEnd& end) = 0;
};

class HarvestWorker {
public:
    // With a resume state the run continues the journaled one instead of starting the file anew.
    HarvestWorker(CrawlHost& host, CrawlCriteria criteria, CrawlSettings settings,
                  std::optional<ResumeState> resume = std::nullopt);
    // Waits for the thread if it was started.
    ~HarvestWorker();
    HarvestWorker(const HarvestWorker&) = delete;
    HarvestWorker& operator=(const HarvestWorker&) = delete;

    // Starts Execute on a thread of its own.
    void Start();
    // Waits until that thread has returned; nothing when it was never started.
    void Join();

    void RequestStop() { stop_.RequestStop(); }
    bool StopRequested() const { return stop_.StopRequested(); }
    const StopToken& Stop() const { return stop_; }
    // From the start of Execute until just before its end report.
    bool Running() const { return running_; }

    // The whole run: the crawl, the page file removed, Running() cleared, the outcome settled and
    // the end reported. May be
    // called directly by a host that has no thread to spare.
    void Execute();
    // The crawl loop: the CSV file opened with its header, one search per area and genre.
    void CrawlSearches();

    // --- Used by the readers of one search
    WorkerState& State() { return state_; }
    const CrawlCriteria& Criteria() const { return criteria_; }
    const CrawlSettings& Settings() const { return settings_; }
    std::string PageFile() const;
    // The fetcher of the whole run; a stop abandons the page in hand.
    PageFetcher& Fetcher() { return fetcher_; }
    // Counts a fetch and whether the site answered it, for the "site unreachable" end. A page file
    // that could not be stored ends the run (the exception reaches Execute).
    void NoteFetch(const FetchResult& fetched);
    // Runs fn on the host's thread; an exception thrown there is thrown again here.
    void Synchronize(const std::function<void(Database&)>& fn);
    // Looks ShopId up among the shops of this run and records it when new; sets ShopFound.
    void SyncCheckDuplicate();
    // Shows StatusPrefix with the counts of the search in hand.
    void SyncShowStatus();
    // The run leaves out shops it already wrote (the duplicate check runs).
    bool ChecksDuplicates() const;
    // Entries of the search in hand that a resumed run already handled; taken once.
    int TakeResumedEntries();
    // A shop's row was appended (the run then counts as having written rows), the entries of the search handled with
    // it: the row goes to the disk, then its journal record, unless a stop may have cut the row short (then the record
    // stays out and a resume reads that shop again).
    void RowWritten(int entriesDone);
    // The test seam, when there is one.
    void Seam(RunPoint point) const;

private:
    void SyncLookupArea();
    void CrawlAreas(const std::string& keywordPiece);
    // Label of the current area in the status text.
    std::string AreaLabel() const;
    void ReportEnd(const RunEnd& end);
    // The outcome of a run that reached its orderly end, with its fault texts filled in.
    RunOutcome SettleOutcome(const RunEnd& end) const;
    // The CSV file and the journal at the start of the crawl, fresh or resumed.
    void OpenOutput();
    void RestoreShops();
    // The CSV header went to the disk: the journal says so.
    void StartJournal();

    CrawlHost& host_;
    const CrawlCriteria criteria_;
    const CrawlSettings settings_;
    WorkerState state_;
    StopFlag stop_;
    PageFetcher fetcher_;
    std::atomic<bool> running_{false};
    bool rowsWritten_ = false; // a shop row was written by this run or the run it resumes
    int fetches_ = 0;
    int answers_ = 0;
    std::thread thread_;
    std::optional<ResumeState> resume_;
    JournalWriter journal_;
    int search_ = 0;         // index of the search in hand
    int resumedEntries_ = 0; // entries of that search a resumed run skips
};

// The keyword's part of a search path: "/fwt" + the form-encoded UTF-8 of the trimmed keyword +
// "/", or nothing for a blank keyword.
std::string KeywordPiece(std::string_view keyword);

// Area path, genre piece and keyword piece joined; every "//" becomes "/" in one pass.
std::string JoinSearchPath(std::string_view areaPath, std::string_view genrePiece, std::string_view keywordPiece);

// The text of the status label during a search.
std::string StatusText(std::string_view prefix, int done, int hits);

} // namespace zbg
