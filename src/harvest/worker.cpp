#include "harvest/worker.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"
#include "harvest/csv_output.h"
#include "store/database.h"

namespace zbg {

namespace {

struct StatusTexts {
    std::string allGenres = Utf8ToCp932("全料理ジャンル");
    std::string subAreaOpen = Utf8ToCp932(" （");
    std::string subAreaClose = Utf8ToCp932("） - ");
    std::string counting = Utf8ToCp932("件 取得中...");
    // The file-in-use text of the window, for a CSV file the worker cannot open.
    std::string outputFailed = Utf8ToCp932(messages::kFileInUse);
    // A CSV file that took its header but not all of its rows (a full disk).
    std::string writeFailed = Utf8ToCp932("選択されたファイルへの書き込みができませんでした。");
    std::string pageFileFault = Utf8ToCp932(messages::kPageFileFault);
};

// The CSV file or the page file could not be opened or written: the crawl ends and the end report
// says so.
class FileFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const StatusTexts& Texts() {
    static const StatusTexts texts;
    return texts;
}

} // namespace

std::string KeywordPiece(std::string_view keyword) {
    const std::string trimmed = TrimText(keyword);
    if (trimmed.empty()) {
        return {};
    }
    return "/fwt" + UrlEncode(Cp932ToUtf8(trimmed)) + "/";
}

std::string JoinSearchPath(std::string_view areaPath, std::string_view genrePiece, std::string_view keywordPiece) {
    std::string path(areaPath);
    path += genrePiece;
    path += keywordPiece;
    return ReplaceAll(path, "//", "/");
}

std::string StatusText(std::string_view prefix, int done, int hits) {
    return std::string(prefix) + " : " + std::to_string(done) + "/" + std::to_string(hits) + Texts().counting;
}

bool PageFileUsable(const ProgramFolder& folder) {
    const std::string path = folder.RunPageFile();
    if (!RemoveFile(path)) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool closed = std::fclose(file) == 0;
    return RemoveFile(path) && closed;
}

HarvestWorker::HarvestWorker(CrawlHost& host, CrawlCriteria criteria, CrawlSettings settings,
                             std::optional<ResumeState> resume)
    : host_(host), criteria_(std::move(criteria)), settings_(std::move(settings)),
      fetcher_(settings_.fetchLimits, &stop_), resume_(std::move(resume)) {}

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

void HarvestWorker::NoteFetch(const FetchResult& fetched) {
    switch (fetched.outcome) {
    case FetchOutcome::LocalError:
        throw FileFault(Texts().pageFileFault);
    case FetchOutcome::Stopped:
        // Says nothing of the site.
        return;
    case FetchOutcome::Answered:
        ++answers_;
        break;
    case FetchOutcome::NoAnswer:
        break;
    }
    ++fetches_;
}

void HarvestWorker::Synchronize(const std::function<void(Database&)>& fn) {
    std::exception_ptr failure;
    host_.Synchronize([&fn, &failure](Database& db) {
        try {
            fn(db);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void HarvestWorker::Execute() {
    running_ = true;
    rowsWritten_ = false;
    fetches_ = 0;
    answers_ = 0;
    RunEnd end;
    bool crawled = false;
    try {
        CrawlSearches();
        crawled = true;
    } catch (const RunKilled&) {
        // A test's kill: nothing of the orderly end happens, the files stay as they are.
        journal_.Close();
        return;
    } catch (const FileFault& error) {
        end.fileError = error.what();
    } catch (const DatabaseError& error) {
        end.databaseError = error.what();
    } catch (const std::exception& error) {
        // Anything else that ends the crawl is shown the same way; the run still ends in order.
        end.databaseError = error.what();
    }
    journal_.Close();
    if (csv_.is_open()) {
        csv_.close();
    }
    RemoveFile(PageFile());
    // The duplicate table's last batch of shops reaches the file before the end is reported.
    try {
        Synchronize([](Database& db) { db.SaveShops(); });
    } catch (const std::exception& error) {
        if (end.databaseError.empty() && end.fileError.empty()) {
            end.databaseError = error.what();
        }
    }
    end.outcome = SettleOutcome(end);
    // Only a run that ended normally has nothing left to resume.
    if (crawled && (end.outcome == RunOutcome::RowsWritten || end.outcome == RunOutcome::NothingFound)) {
        RemoveJournal(criteria_.outputPath);
    }
    running_ = false;
    ReportEnd(end);
}

RunOutcome HarvestWorker::SettleOutcome(const RunEnd& end) const {
    if (!end.databaseError.empty() || !end.fileError.empty()) {
        return RunOutcome::Failed;
    }
    if (StopRequested()) {
        return RunOutcome::Stopped;
    }
    // Not one fetch of the run got an answer: the site is out of reach.
    if (fetches_ > 0 && answers_ == 0) {
        return RunOutcome::SiteUnreachable;
    }
    return rowsWritten_ ? RunOutcome::RowsWritten : RunOutcome::NothingFound;
}

void HarvestWorker::ReportEnd(const RunEnd& end) {
    try {
        Synchronize([this, &end](Database&) { host_.SyncReportEnd(end); });
    } catch (...) {
        // The host shows its own failures; the thread must still return.
    }
}

void HarvestWorker::CrawlSearches() {
    std::vector<int> areas;
    std::vector<int> genres;
    BuildSearchLists(criteria_, areas, genres);
    OpenOutput();
    if (!areas.empty() && !genres.empty()) {
        CrawlAreas(areas, genres, KeywordPiece(criteria_.keyword));
    }
    csv_.close();
    if (!csv_) {
        throw FileFault(Texts().writeFailed);
    }
}

void HarvestWorker::OpenOutput() {
    const bool resumed = resume_.has_value();
    const bool freshFile = !resumed || !resume_->started;
    if (freshFile) {
        csv_.open(criteria_.outputPath);
    } else {
        csv_.openAt(criteria_.outputPath, resume_->csvLength);
    }
    if (!csv_.is_open()) {
        // Never written: the run ends at once and says why.
        throw FileFault(Texts().outputFailed);
    }
    const bool journaled = resumed ? journal_.Reopen(criteria_.outputPath, *resume_)
                                   : journal_.Create(criteria_.outputPath, criteria_, settings_.baseUrl);
    if (!journaled) {
        throw FileFault(Texts().writeFailed);
    }
    if (freshFile) {
        WriteCsvHeader(csv_);
        StartJournal();
    }
    if (resumed) {
        rowsWritten_ = !resume_->rows.empty();
        RestoreShops();
    }
    Seam(RunPoint::Started);
}

void HarvestWorker::StartJournal() {
    csv_.syncToDisk();
    if (!csv_ || !journal_.Started(CsvHeader() + "\r\n")) {
        throw FileFault(Texts().writeFailed);
    }
}

void HarvestWorker::RestoreShops() {
    if (!ChecksDuplicates()) {
        return;
    }
    // The table holds exactly the shops of the journaled rows, as it did when they were written.
    Synchronize([this](Database& db) {
        db.ClearShops();
        for (const std::string& shopId : resume_->shopIds) {
            db.RecordShop(shopId);
        }
    });
}

bool HarvestWorker::ChecksDuplicates() const {
    return criteria_.skipDuplicates && !(criteria_.allAreas && criteria_.allGenres);
}

int HarvestWorker::TakeResumedEntries() {
    return std::exchange(resumedEntries_, 0);
}

void HarvestWorker::RowWritten(int entry, std::string_view row, std::string_view shopId) {
    rowsWritten_ = true;
    // A stop may have cut the row short: a resume cuts it away and reads the shop again.
    if (StopRequested()) {
        return;
    }
    csv_.syncToDisk();
    if (!csv_) {
        throw FileFault(Texts().writeFailed);
    }
    Seam(RunPoint::RowWritten);
    if (!journal_.RowWritten(search_, entry, row, ChecksDuplicates() ? shopId : std::string_view())) {
        throw FileFault(Texts().writeFailed);
    }
    Seam(RunPoint::RecordWritten);
}

void HarvestWorker::Seam(RunPoint point) {
    if (settings_.testSeam) {
        settings_.testSeam(point, search_);
    }
}

void HarvestWorker::CrawlAreas(const std::vector<int>& areas, const std::vector<int>& genres,
                               const std::string& keywordPiece) {
    const int searches = static_cast<int>(areas.size() * genres.size());
    Synchronize([this, searches](Database&) { host_.SyncInitProgress(searches); });
    // A resumed run: the searches done count as done.
    const int first = resume_ ? std::min(resume_->searchIndex, searches) : 0;
    for (int done = 0; done < first; ++done) {
        Synchronize([this](Database&) { host_.SyncStepProgress(); });
    }
    const int genreCount = static_cast<int>(genres.size());
    int index = 0;
    for (const int area : areas) {
        if (index + genreCount <= first) {
            index += genreCount;
            continue;
        }
        const std::string areaPath = AreaPath(area);
        const std::string label = AreaLabel(area);
        for (const int node : genres) {
            const int search = index++;
            if (search < first) {
                continue;
            }
            std::string genrePiece;
            if (node == -1) {
                genrePiece = "lst/";
                status_.prefix = label + Texts().allGenres;
            } else {
                const bool known = node >= 0 && static_cast<std::size_t>(node) < criteria_.nodes.size();
                const GenreNode none;
                const GenreNode& genre = known ? criteria_.nodes[static_cast<std::size_t>(node)] : none;
                genrePiece = TrimText(genre.dishId);
                status_.prefix = label + TrimText(genre.caption);
            }
            std::string path = JoinSearchPath(areaPath, genrePiece, keywordPiece);
            Synchronize([this](Database&) { host_.SyncStepProgress(); });
            search_ = search;
            resumedEntries_ = 0;
            // The search in hand of a resumed run goes on where its journaled rows end.
            if (resume_ && search == first) {
                resumedEntries_ = resume_->entriesDone;
            }
            if (!journal_.SearchBegun(search, path)) {
                throw FileFault(Texts().writeFailed);
            }
            Seam(RunPoint::SearchBegun);
            ReadSearchResults(*this, path);
            if (StopRequested()) {
                return;
            }
            if (!csv_ || !journal_.SearchDone(search)) {
                throw FileFault(Texts().writeFailed);
            }
        }
    }
}

std::string HarvestWorker::AreaLabel(int area) const {
    std::string caption;
    for (const AreaEntry& entry : criteria_.checkedAreas) {
        if (entry.index == area) {
            caption = TrimText(entry.caption);
            break;
        }
    }
    if (criteria_.areaBoxIndex >= 1) {
        return TrimText(criteria_.prefectureName) + Texts().subAreaOpen + caption + Texts().subAreaClose;
    }
    return caption + " - ";
}

std::string HarvestWorker::AreaPath(int area) {
    const int areaNum = area + 1;
    std::string path;
    Synchronize([this, areaNum, &path](Database& db) {
        path = criteria_.areaBoxIndex == 0 ? db.LookupPrefecturePath(areaNum)
                                           : db.LookupSubAreaPath(criteria_.areaBoxIndex, areaNum);
    });
    return path;
}

bool HarvestWorker::IsDuplicate(const std::string& shopId) {
    bool found = false;
    Synchronize([&shopId, &found](Database& db) {
        found = db.ShopRecorded(shopId);
        if (!found) {
            db.RecordShop(shopId);
        }
    });
    return found;
}

void HarvestWorker::ShowCounts(int done, int hits) {
    status_.done = done;
    status_.hits = hits;
    const std::string text = StatusText(status_.prefix, done, hits);
    Synchronize([this, &text](Database&) { host_.SyncShowStatus(text); });
}

ShopReaderContext HarvestWorker::ShopReader() {
    return ShopReaderContext{settings_.programFolder, settings_.baseUrl,     csv_,     stop_,
                             settings_.shopPauseMs,   settings_.fetchLimits, &fetcher_};
}

} // namespace zbg
