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
#include "common/program_folder.h"
#include "common/retry.h"
#include "common/stop.h"
#include "harvest/crawl_criteria.h"
#include "harvest/journal.h"
#include "harvest/run_end.h"
#include "harvest/search_results.h"
#include "harvest/shop_page.h"

namespace zbg {

class Database;

// Thrown by a test seam: the run ends at once, without closing anything or reporting its end, and
// leaves its files as a killed process would.
class RunKilled : public std::exception {
public:
    const char* what() const noexcept override { return "run killed"; }
};

// Where and how the worker fetches.
struct CrawlSettings {
    ProgramFolder programFolder; // the run's page file lies below it
    std::string baseUrl;         // the site's origin, without trailing slash
    int resultPauseMs = kResultPagePauseMs;
    int shopPauseMs = kShopPagePauseMs;
    FetchLimits fetchLimits{};
    // Tests only: called at each named moment with the index of the search in hand.
    std::function<void(RunPoint, int)> testSeam = nullptr;
    // The waits before a page's next try; tests pass a clock they drive.
    RetryClock* retryClock = nullptr; // nullptr: SystemRetryClock()
    // The output file did not exist before the set-up made it: a run that ends before it wrote
    // the file removes it again.
    bool outputMadeBySetup = false;
};

// Before a run touches the output file: the run's page file can be removed and created. No page
// file is left either way.
bool PageFileUsable(const ProgramFolder& folder);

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
    // A page waits for its next try: RetryCountdownText(secondsLeft, retry), once a second.
    virtual void SyncShowRetry(int secondsLeft, int retry) = 0;
    // The run has ended: Running() is false, the CSV file closed, the page file gone.
    virtual void SyncReportEnd(const RunEnd& end) = 0;
};

// The status of the search in hand: its area and genre label and its counts.
struct SearchStatus {
    std::string prefix; // CP932
    int done = 0;
    int hits = 0;
};

class HarvestWorker final : private SearchContext {
public:
    // With a resume state the run continues the journaled one instead of starting the file anew.
    HarvestWorker(CrawlHost& host, CrawlCriteria criteria, CrawlSettings settings,
                  std::optional<ResumeState> resume = std::nullopt);
    // Waits for the thread if it was started.
    ~HarvestWorker() override;
    HarvestWorker(const HarvestWorker&) = delete;
    HarvestWorker& operator=(const HarvestWorker&) = delete;

    // Starts Execute on a thread of its own.
    void Start();
    // Waits until that thread has returned; nothing when it was never started.
    void Join();

    void RequestStop() { stop_.RequestStop(); }
    bool StopRequested() const { return stop_.StopRequested(); }
    // From the start of Execute until just before its end report.
    bool Running() const { return running_; }

    // The whole run: the crawl, the page file removed, Running() cleared, the outcome settled and
    // the end reported. May be called directly by a host that has no thread to spare.
    void Execute();

    // The status last shown; read it inside the host's SyncShowStatus.
    const SearchStatus& Status() const { return status_; }

private:
    // --- SearchContext, for the reader of the search in hand
    const std::string& BaseUrl() const override { return settings_.baseUrl; }
    std::string PageFile() const override;
    PageFetcher& Fetcher() override { return fetcher_; }
    const StopToken& Stop() const override { return stop_; }
    int ResultPauseMs() const override { return settings_.resultPauseMs; }
    // Counts the fetches and the answers, for the "site unreachable" end.
    void NoteFetch(const FetchResult& fetched) override;
    ShopReaderContext ShopReader() override;
    bool ChecksDuplicates() const override;
    bool IsDuplicate(const std::string& shopId) override;
    void ShowCounts(int done, int hits) override;
    int TakeResumedEntries() override;
    // The run then counts as having written rows. A row a stop may have cut short gets no record:
    // a resume reads that shop again.
    void RowWritten(int entry, std::string_view row, std::string_view shopId) override;
    void Seam(RunPoint point) override;

    // Runs fn on the host's thread; an exception thrown there is thrown again here.
    void Synchronize(const std::function<void(Database&)>& fn);
    // The crawl loop: the CSV file opened with its header, one search per area and genre.
    void CrawlSearches();
    void CrawlAreas(const std::vector<int>& areas, const std::vector<int>& genres, const std::string& keywordPiece);
    // Site path of the area at this item index of the area list, empty when none is known.
    std::string AreaPath(int area);
    // Label of that area in the status text.
    std::string AreaLabel(int area) const;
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
    CsvFileStream csv_;
    SearchStatus status_;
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
