#include "harvest/worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "common/messages.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"
#include "harvest/csv_output.h"
#include "harvest/workbook.h"
#include "store/database.h"

namespace zbg {

namespace {

// The status line's fixed piece.
constexpr std::string_view kCounting = "件 取得中...";

// The file-in-use text of the window, for a CSV file the worker cannot open.
constexpr std::string_view kOutputFailed = messages::kFileInUse;

Failure WriteFailed() {
    // A CSV file that took its header but not all of its rows (a full disk): the journal's own text.
    return Failure(ErrorKind::LocalFile, std::string(messages::kOutputNotWritten));
}

} // namespace

std::string KeywordPiece(std::string_view keyword) {
    const std::string trimmed = TrimText(keyword);
    if (trimmed.empty()) {
        return {};
    }
    // The site takes the keyword in CP932: a character it lacks goes as '?', as it always has.
    return "/fwt" + UrlEncode(ToUtf8(ToCp932(trimmed))) + "/";
}

std::string JoinSearchPath(std::string_view areaPath, std::string_view genrePiece, std::string_view keywordPiece) {
    std::string path(areaPath);
    path += genrePiece;
    path += keywordPiece;
    return ReplaceAll(path, "//", "/");
}

std::string StatusText(std::string_view prefix, int done, int hits) {
    return std::string(prefix) + " : " + std::to_string(done) + "/" + std::to_string(hits) + std::string(kCounting);
}

bool RunStop::WaitFor(std::chrono::milliseconds duration) const {
    if (outside_ == nullptr) {
        return own_.WaitFor(duration);
    }
    // A stop from outside may be a signal's flag, which can wake no one: the wait looks at it.
    return StopToken::WaitFor(duration);
}

HarvestWorker::HarvestWorker(CrawlProgress& progress, std::unique_ptr<Database> database, CrawlCriteria criteria,
                             CrawlSettings settings, std::optional<ResumeState> resume)
    : progress_(progress), db_(std::move(database)), criteria_(std::move(criteria)), settings_(std::move(settings)),
      stop_(settings_.outsideStop), fetcher_(settings_.fetchLimits, &stop_),
      polite_(fetcher_, stop_, settings_.retryClock != nullptr ? *settings_.retryClock : SystemRetryClock()),
      resume_(std::move(resume)) {
    polite_.SetCountdown([this](int secondsLeft, int retry) { progress_.ShowRetry(secondsLeft, retry); });
}

HarvestWorker::~HarvestWorker() {
    Join();
}

void HarvestWorker::Start() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Execute(); });
    }
}

void HarvestWorker::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

std::string HarvestWorker::PageFile() const {
    return settings_.programFolder.RunPageFile();
}

void HarvestWorker::Execute() {
    running_ = true;
    missesInRow_ = 0;
    RunEnd end;
    Halt halt = Halt::None;
    bool crawled = false;
    try {
        // A halt by the site is no fault: whole rows and the journal stay.
        const Result<Halt> crawl = Crawl();
        if (crawl) {
            halt = *crawl;
            crawled = halt == Halt::None && !StopRequested();
        } else {
            end.error = crawl.error();
        }
    } catch (const std::exception& error) {
        // Nothing in the crawl throws by design; whatever does still ends the run in order.
        end.error = Error{ErrorKind::Unforeseen, error.what()};
    }
    if (csv_.is_open()) {
        // The end already tells of a failed write; the rows before it are whole.
        [[maybe_unused]] const Result<void> closed = csv_.close();
    }
    if (Result<void> put = PutWorkbook(); !put && !end.error) {
        end.error = put.error();
    }
    const ResumeState& state = journal_.State();
    end.missedPages = static_cast<int>(state.missed.size());
    end.outputWritten = criteria_.outputKind == OutputKind::Xlsx ? workbookPut_ : state.started;
    journal_.Close();
    RemoveFile(PageFile());
    // The duplicate table's last batch of shops reaches the file before the end is reported.
    if (Result<void> saved = db_->SaveShops(); !saved && !end.error) {
        end.error = saved.error();
    }
    end.outcome = SettleOutcome(end, halt);
    Tidy(crawled, end);
    running_ = false;
    ReportEnd(end);
}

void HarvestWorker::Tidy(bool crawled, const RunEnd& end) {
    const ResumeState& state = journal_.State();
    const bool workbook = criteria_.outputKind == OutputKind::Xlsx;
    const std::string rowsPath = RowsFile();
    if (crawled && end.outcome != RunOutcome::Failed && state.missed.empty()) {
        // Only a run that ended normally with nothing missing has nothing left to resume; the
        // working file goes after the journal that vouches for it.
        if (RemoveJournal(criteria_.outputPath) && workbook) {
            RemoveFile(rowsPath);
        }
    } else if (journalMade_ && !state.started && state.missed.empty()) {
        // Ended before its first page was read: the output stays as it was, what the run made goes.
        if (RemoveJournal(criteria_.outputPath) && workbook) {
            RemoveFile(rowsPath);
        }
        if (settings_.outputMadeBySetup) {
            RemoveFile(criteria_.outputPath);
        }
    } else if (workbook && settings_.outputMadeBySetup && !state.workbookPlaced && state.workbooksUnplaced.empty()) {
        // The empty file the set-up made is no workbook; a resume writes the first one.
        RemoveFile(criteria_.outputPath);
    }
}

Result<void> HarvestWorker::PutWorkbook() {
    if (criteria_.outputKind != OutputKind::Xlsx || !journal_.State().started) {
        return Ok();
    }
    // After a fault the working file may lack a row or hold part of one: the journal stays for a
    // resume, which writes the workbook from the file made whole again.
    if (!journal_.RowsFileSound()) {
        return WriteFailed();
    }
    const WorkbookJob job{.rowsPath = RowsFile(),
                          .outputPath = criteria_.outputPath,
                          .created = static_cast<std::time_t>(journal_.State().startTime),
                          .beforeReplace = [this](const WorkbookFile& file) -> Result<void> {
                              Result<void> journaled = journal_.WorkbookWritten(file);
                              if (journaled) {
                                  Probe(settings_.probe, RunPoint::WorkbookJournaled, journal_.State().searchIndex);
                              }
                              return journaled;
                          }};
    const Result<WorkbookFile> written = WriteWorkbook(job);
    if (!written) {
        return Failure(written.error());
    }
    workbookPut_ = true;
    Probe(settings_.probe, RunPoint::WorkbookReplaced, journal_.State().searchIndex);
    return journal_.WorkbookPlaced(*written);
}

RunOutcome HarvestWorker::SettleOutcome(const RunEnd& end, Halt halt) const {
    if (end.error) {
        return RunOutcome::Failed;
    }
    if (StopRequested()) {
        return RunOutcome::Stopped;
    }
    switch (halt) {
    case Halt::Unreachable:
        return RunOutcome::SiteUnreachable;
    case Halt::Refusing:
        return RunOutcome::SiteRefusing;
    case Halt::None:
        break;
    }
    if (end.missedPages > 0) {
        return RunOutcome::MissedPages;
    }
    return journal_.State().rows.empty() ? RunOutcome::NothingFound : RunOutcome::RowsWritten;
}

void HarvestWorker::ReportEnd(const RunEnd& end) {
    try {
        progress_.ReportEnd(end);
    } catch (...) {
        // The program that runs the worker shows its own failures; the thread must still return.
    }
}

Result<HarvestWorker::Halt> HarvestWorker::Crawl() {
    const Result<void> crawled = CrawlSteps();
    if (crawled) {
        return Halt::None;
    }
    // The site out of reach or refusing page after page ends the run at once, in order; the
    // readers hand these errors on untouched.
    switch (crawled.error().kind) {
    case ErrorKind::Site:
        return Halt::Unreachable;
    case ErrorKind::SiteRefusing:
        return Halt::Refusing;
    default:
        return Failure(crawled.error());
    }
}

Result<void> HarvestWorker::CrawlSteps() {
    if (Result<void> planned = PlanSearches(); !planned) {
        return planned;
    }
    if (Result<void> opened = OpenJournal(); !opened) {
        return opened;
    }
    if (Result<void> restored = RestoreShops(); !restored) {
        return restored;
    }
    const auto searches = static_cast<int>(searches_.size());
    progress_.InitProgress(searches);
    if (settings_.probe != nullptr) {
        settings_.probe->Opened(*db_);
    }
    Probe(settings_.probe, RunPoint::Started, 0);
    if (resume_) {
        if (Result<void> recovered = Recover(); !recovered) {
            return recovered;
        }
        if (StopRequested()) {
            return Ok();
        }
        // The file as the merge left it (or as the recovery began it); rows of the crawl go on after
        // its last one.
        if (journal_.State().started && !csv_.is_open()) {
            if (Result<void> opened = csv_.openAt(RowsFile(), journal_.State().csvLength); !opened) {
                return Failure(ErrorKind::LocalFile, std::string(kOutputFailed));
            }
        }
    }
    if (Result<void> crawled = CrawlSearches(); !crawled) {
        return crawled;
    }
    if (csv_.is_open()) {
        if (Result<void> closed = csv_.close(); !closed) {
            return WriteFailed();
        }
    }
    return Ok();
}

Result<void> HarvestWorker::OpenJournal() {
    if (resume_) {
        return journal_.Reopen(criteria_.outputPath, *resume_);
    }
    const std::time_t startTime = settings_.startTime.value_or(std::time(nullptr));
    if (Result<void> created = journal_.Create(criteria_.outputPath, criteria_, settings_.baseUrl, startTime);
        !created) {
        return created;
    }
    journalMade_ = true;
    return Ok();
}

Result<void> HarvestWorker::RestoreShops() {
    if (!resume_ || !ChecksDuplicates()) {
        return Ok();
    }
    // The table holds exactly the shops of the journaled rows and misses, as it did when they were
    // journaled.
    if (Result<void> cleared = db_->ClearShops(); !cleared) {
        return cleared;
    }
    for (const std::string& shopId : resume_->shopIds) {
        if (Result<void> recorded = db_->RecordShop(shopId); !recorded) {
            return recorded;
        }
    }
    return Ok();
}

Result<void> HarvestWorker::StartOutput() {
    if (journal_.State().started) {
        return Ok();
    }
    if (Result<void> opened = csv_.open(RowsFile()); !opened) {
        return Failure(ErrorKind::LocalFile, std::string(kOutputFailed));
    }
    if (Result<void> written = WriteCsvHeader(csv_, Form()); !written) {
        return written;
    }
    if (Result<void> synced = csv_.syncToDisk(); !synced) {
        return synced;
    }
    return journal_.Started(CsvHeaderLine(Form()));
}

Result<PageOutcome> HarvestWorker::FetchPage(const std::string& url, std::vector<std::string>& lines) {
    if (!AskableOnSite(settings_.baseUrl, url)) {
        return OffSite(url);
    }
    const PageOutcome outcome = polite_.FetchLines(url, PageFile(), lines);
    if (outcome.kind == PageKind::LocalError) {
        if (outcome.last.fault == LocalFault::Library) {
            return Failure(ErrorKind::Library, std::string(LocalErrorText(outcome.last)));
        }
        return Failure(ErrorKind::LocalFile, std::string(messages::kPageFileFault));
    }
    if (outcome.unreachable) {
        // Nothing is journaled for the page: a later run asks for it as if this one never had.
        return Failure(ErrorKind::Site, std::string(messages::kUnreachable));
    }
    if (outcome.Read()) {
        missesInRow_ = 0;
        if (Result<void> started = StartOutput(); !started) {
            return Failure(started.error());
        }
    }
    return outcome;
}

Result<void> HarvestWorker::CountMiss() {
    if (++missesInRow_ >= kMissesInARow) {
        return Failure(ErrorKind::SiteRefusing, std::string(messages::kSiteRefusing));
    }
    return Ok();
}

Result<void> HarvestWorker::ResultMissed(int search) {
    MissedPage page;
    page.search = search;
    page.entry = -1;
    if (Result<void> journaled = journal_.Missed(page); !journaled) {
        return journaled;
    }
    return CountMiss();
}

Result<void> HarvestWorker::ShopDone(int search, int entry, const ResultEntry& shop, const std::string& shopId,
                                     const ShopPage& page) {
    if (page.outcome.Missed()) {
        if (Result<void> journaled = journal_.Missed(MissedPage{search, entry, shop.piece, shop.intro, shopId});
            !journaled) {
            return journaled;
        }
        return CountMiss();
    }
    if (Result<void> written = csv_.write(page.row); !written || !csv_.syncToDisk()) {
        return WriteFailed();
    }
    Probe(settings_.probe, RunPoint::RowWritten, search);
    if (Result<void> journaled = journal_.RowWritten(search, entry, page.row, shopId); !journaled) {
        return journaled;
    }
    Probe(settings_.probe, RunPoint::RecordWritten, search);
    return Ok();
}

Result<void> HarvestWorker::MergeRowsAside() {
    const ResumeState& state = journal_.State();
    const bool aside = state.mergePending || std::any_of(state.rows.begin(), state.rows.end(),
                                                         [](const JournalRow& row) { return !row.inFile; });
    if (!aside) {
        return Ok();
    }
    // The merge writes the file anew; whatever this run wrote is on the disk first.
    if (csv_.is_open()) {
        if (Result<void> closed = csv_.close(); !closed) {
            return WriteFailed();
        }
    }
    return journal_.MergeRowsAside(settings_.probe);
}

Result<void> HarvestWorker::CrawlSearches() {
    const auto count = static_cast<int>(searches_.size());
    // A resumed run: the searches done count as done, the search in hand goes on after its
    // journaled entries.
    const int first = resume_ ? std::min(journal_.State().searchIndex, count) : 0;
    const int firstEntry = resume_ ? journal_.State().entriesDone : 0;
    for (int done = 0; done < first; ++done) {
        progress_.StepProgress();
    }
    const PageFetch fetch = [this](const std::string& url, std::vector<std::string>& lines) {
        return FetchPage(url, lines);
    };
    // The area last said to be without a page, so that each is said once.
    std::optional<int> areaNotSearched;
    bool unaskedSearches = false;
    for (int search = first; search < count; ++search) {
        const Search& planned = searches_[static_cast<std::size_t>(search)];
        progress_.StepProgress();
        // A search the journal already holds (a resumed one) is not journaled again.
        const auto& journaled = journal_.State().searchPaths;
        const bool begun = std::any_of(journaled.begin(), journaled.end(),
                                       [search](const auto& known) { return known.first == search; });
        if (!begun) {
            if (Result<void> begunRecord = journal_.SearchBegun(search, planned.path); !begunRecord) {
                return begunRecord;
            }
        }
        Probe(settings_.probe, RunPoint::SearchBegun, search);
        if (planned.unasked) {
            // Nothing is asked of the site: the search finds nothing and is done like any other.
            if (areaNotSearched != planned.area) {
                areaNotSearched = planned.area;
                progress_.AreaNotSearched(AreaCaption(planned.area));
            }
            unaskedSearches = true;
            ShowCounts(search, 0, 0);
            if (Result<void> doneRecord = journal_.SearchDone(search); !doneRecord) {
                return doneRecord;
            }
            if (StopRequested()) {
                return Ok();
            }
            continue;
        }
        const SearchJob job{.search = search,
                            .path = planned.path,
                            .firstEntry = search == first ? firstEntry : 0,
                            .baseUrl = settings_.baseUrl,
                            .stop = stop_,
                            .resultPauseMs = settings_.resultPauseMs,
                            .shopPauseMs = settings_.shopPauseMs,
                            .checkDuplicates = ChecksDuplicates(),
                            .probe = settings_.probe,
                            .form = Form()};
        const Result<SearchResult> found = ReadSearchResults(job, fetch, *this);
        if (!found) {
            return Failure(found.error());
        }
        // A stop that came after the reader returned ends the run here as well.
        if (found->end == SearchEnd::Stopped || StopRequested()) {
            return Ok();
        }
        if (Result<void> doneRecord = journal_.SearchDone(search); !doneRecord) {
            return doneRecord;
        }
    }
    // A run whose searches were all found empty without a page read (none asked for) still ends
    // with the file a run without shops leaves: the header alone.
    if (unaskedSearches && !StopRequested() && !journal_.State().started && journal_.State().missed.empty()) {
        return StartOutput();
    }
    return Ok();
}

std::string HarvestWorker::RowsFile() const {
    return RowsFilePath(criteria_.outputPath, criteria_.outputKind);
}

RowForm HarvestWorker::Form() const {
    return RowFormOf(criteria_.outputKind);
}

bool HarvestWorker::ChecksDuplicates() const {
    return criteria_.skipDuplicates && !(criteria_.allAreas && criteria_.allGenres);
}

Result<bool> HarvestWorker::IsDuplicate(const std::string& shopId) {
    const Result<bool> found = db_->ShopRecorded(shopId);
    if (!found) {
        return found;
    }
    if (!*found) {
        if (Result<void> recorded = db_->RecordShop(shopId); !recorded) {
            return Failure(recorded.error());
        }
    }
    return *found;
}

void HarvestWorker::ShowCounts(int search, int done, int hits) {
    const SearchStatus status{searches_[static_cast<std::size_t>(search)].prefix, done, hits};
    progress_.ShowStatus(status, StatusText(status.prefix, done, hits));
}

} // namespace zbg
