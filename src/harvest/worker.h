#pragma once

// The harvest worker: one thread per run that crawls every chosen area crossed with every chosen
// genre and appends the shops to the run's CSV file. It owns the database connection of its
// duplicate checks, and tells its progress one way to the program that runs it (CrawlProgress),
// never waiting for it. The window is one such program, the command-line harvest another.

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/fetch.h"
#include "common/program_folder.h"
#include "common/result.h"
#include "common/retry.h"
#include "common/stop.h"
#include "harvest/crawl_criteria.h"
#include "harvest/journal.h"
#include "harvest/run_end.h"
#include "harvest/run_probe.h"
#include "harvest/search_results.h"
#include "harvest/shop_page.h"

namespace zbg {

class Database;

// Where and how the worker fetches.
struct CrawlSettings {
    ProgramFolder programFolder; // the run's page file lies below it
    std::string baseUrl;         // the site's origin, without trailing slash
    int resultPauseMs = kResultPagePauseMs;
    int shopPauseMs = kShopPagePauseMs;
    FetchLimits fetchLimits{};
    // Tests only: told of the run's named moments, the merge's included; nullptr: none.
    RunProbe* probe = nullptr;
    // The waits before a page's next try; tests pass a clock they drive.
    RetryClock* retryClock = nullptr; // nullptr: SystemRetryClock()
    // The output file did not exist before the set-up made it: a run that ends before it wrote
    // the file removes it again.
    bool outputMadeBySetup = false;
    // A stop the worker obeys besides its own request (zbg-harvest's Ctrl-C); nullptr: none.
    const StopToken* outsideStop = nullptr;
    // Tests only: a fresh run's start time (a workbook's dates); nullopt: the clock's.
    std::optional<std::time_t> startTime;
};

// Three pages missed in a row end the run in order.
inline constexpr int kMissesInARow = 3;

// The status of the search in hand: its area and genre label and its counts.
struct SearchStatus {
    std::string prefix; // UTF-8
    int done = 0;
    int hits = 0;
};

// What the worker tells the program that runs it. Every call comes on the worker's thread and
// returns at once: a program that shows it on a thread of its own posts it there.
class CrawlProgress {
public:
    virtual ~CrawlProgress() = default;

    // Progress counts searches: position 0, maximum as given.
    virtual void InitProgress(int maximum) = 0;
    // One search more is under way.
    virtual void StepProgress() = 0;
    // The counts of the search in hand and its status text (UTF-8), e.g.
    // "東京都 - 和食 : 3/10件 取得中...".
    virtual void ShowStatus(const SearchStatus& status, const std::string& text) = 0;
    // A page waits for its next try: RetryCountdownText(secondsLeft, retry), once a second.
    virtual void ShowRetry(int secondsLeft, int retry) = 0;
    // The searches of this area (its caption, UTF-8) are not asked of the site, which has no page of
    // the area: each finds nothing. Told once as the crawl reaches the area.
    virtual void AreaNotSearched(const std::string& area) = 0;
    // The run has ended, the last call: Running() is false, the CSV file closed, the page file gone.
    virtual void ReportEnd(const RunEnd& end) = 0;
};

// The worker's stop: its own request (Cancel) or a stop from outside that it watches (Ctrl-C).
class RunStop final : public StopToken {
public:
    explicit RunStop(const StopToken* outside) : outside_(outside) {}
    void RequestStop() { own_.RequestStop(); }
    bool StopRequested() const override {
        return own_.StopRequested() || (outside_ != nullptr && outside_->StopRequested());
    }
    bool WaitFor(std::chrono::milliseconds duration) const override;

private:
    StopFlag own_;
    const StopToken* outside_;
};

class HarvestWorker final : private SearchSink {
public:
    // The database is the worker's own from here on: its first statement opens the connection on
    // the worker's thread. With a resume state the run continues the journaled one instead of
    // starting the file anew.
    HarvestWorker(CrawlProgress& progress, std::unique_ptr<Database> database, CrawlCriteria criteria,
                  CrawlSettings settings, std::optional<ResumeState> resume = std::nullopt);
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
    // the end reported. May be called directly by a program that has no thread to spare.
    void Execute();

private:
    // One search of the run, built from the criteria and the database.
    struct Search {
        std::string path;   // site path of its result page
        std::string prefix; // its area and genre label (UTF-8)
        int area = 0;       // its area's item index
        // The area has no path on the site: the search is not asked for and finds nothing.
        bool unasked = false;
    };
    // Why the run ended at once without a fault or a stop.
    enum class Halt { None, Unreachable, Refusing };

    // --- SearchSink, for the reader of the search in hand
    Result<void> ResultMissed(int search) override;
    Result<bool> IsDuplicate(const std::string& shopId) override;
    Result<void> ShopDone(int search, int entry, const ResultEntry& shop, const std::string& shopId,
                          const ShopPage& page) override;
    void ShowCounts(int search, int done, int hits) override;

    // The run's page source: every page on the run's site, fetched with its retries into the page
    // file. A site out of reach halts the run (an error of kind Site); a page file or fetcher fault
    // ends it.
    Result<PageOutcome> FetchPage(const std::string& url, std::vector<std::string>& lines);
    bool ChecksDuplicates() const;
    // The file the run's rows go to (the output, or a workbook run's working file) and their form.
    std::string RowsFile() const;
    RowForm Form() const;
    std::string PageFile() const;
    // Everything between the start and the end report: how the site halted the run (Halt::None when
    // it did not), or the fault that ended it early.
    Result<Halt> Crawl();
    // The steps of Crawl; a halt by the site is an error of kind Site (out of reach) or SiteRefusing.
    Result<void> CrawlSteps();
    // The searches of the criteria, each address checked; a resume's journal checked against
    // them and the database. Changes nothing.
    Result<void> PlanSearches();
    // Checks what a resumed journal says against the searches.
    Result<void> CheckResume() const;
    // The journal of the run: made new, or the resumed one opened for appending.
    Result<void> OpenJournal();
    Result<void> RestoreShops();
    // The first page of the run was read: the CSV file is emptied and its header written.
    Result<void> StartOutput();
    // A missed page counted; the run halts when it is one too many in a row.
    Result<void> CountMiss();
    // A resume fetches its missed pages again, then merges the rows it got into their places.
    Result<void> Recover();
    Result<void> RecoverResultPage(const MissedPage& missed);
    Result<void> RecoverShop(const MissedPage& missed);
    // Rows kept aside (or a merge journaled but not finished) go into their places in the file.
    Result<void> MergeRowsAside();
    // A workbook run's end: the workbook written anew from the working file, each step journaled.
    Result<void> PutWorkbook();
    // The run's end: the journal, the working file and a file the set-up made removed or kept.
    void Tidy(bool crawled, const RunEnd& end);
    // One search per area and genre, from the search in hand of a resumed run.
    Result<void> CrawlSearches();
    void ReportEnd(const RunEnd& end);
    // The outcome of a run, with its fault texts filled in.
    RunOutcome SettleOutcome(const RunEnd& end, Halt halt) const;
    // Site path of the area at this item index of the area list, empty when none is known.
    Result<std::string> AreaPath(int area) const;
    // The error of a page address the site may not be asked for.
    static Failure OffSite(const std::string& url);
    // Caption of that area (UTF-8, trimmed), and its label in the status text.
    std::string AreaCaption(int area) const;
    std::string AreaLabel(int area) const;

    CrawlProgress& progress_;
    std::unique_ptr<Database> db_;
    const CrawlCriteria criteria_;
    const CrawlSettings settings_;
    CsvFileStream csv_;
    RunStop stop_;
    PageFetcher fetcher_;
    PoliteFetcher polite_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::optional<ResumeState> resume_;
    JournalWriter journal_;
    bool journalMade_ = false; // this run made the journal (a fresh run)
    bool workbookPut_ = false; // this run put a workbook in place
    std::vector<Search> searches_;
    int missesInRow_ = 0;
};

// The keyword's part of a search path: "/fwt" + the form-encoded UTF-8 of the trimmed keyword (UTF-8)
// after its trip through CP932 + "/", or nothing for a blank keyword.
std::string KeywordPiece(std::string_view keyword);

// Area path, genre piece and keyword piece joined; every "//" becomes "/" in one pass.
std::string JoinSearchPath(std::string_view areaPath, std::string_view genrePiece, std::string_view keywordPiece);

// The text of the status label during a search (UTF-8).
std::string StatusText(std::string_view prefix, int done, int hits);

} // namespace zbg
