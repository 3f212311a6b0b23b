#include "harvest/worker.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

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
    std::string outputFailed = Utf8ToCp932("選択されたファイルが他のアプリケーションで使用中の為\n"
                                           "開くことができませんでした。");
    // A CSV file that took its header but not all of its rows (a full disk).
    std::string writeFailed = Utf8ToCp932("選択されたファイルへの書き込みができませんでした。");
    std::string pageFileFault = Utf8ToCp932(kPageFileFault);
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

// Decimal text to its value, or fallback when it is not exactly a number.
int ToIntDef(std::string_view text, int fallback) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return (ec == std::errc() && ptr == end && !text.empty()) ? value : fallback;
}

} // namespace

std::string KeywordPiece(std::string_view keyword) {
    const std::string trimmed = TrimText(keyword);
    if (trimmed.empty()) {
        return {};
    }
    return "/fwt" + UrlEncode(EncodeUtf8(trimmed)) + "/";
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

bool PageFileUsable(const std::string& programFolder) {
    const std::string path = programFolder + std::string(WorkerState::TempPageFile);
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

TMyThread::TMyThread(CrawlHost& host, RunFields& fields, CrawlCriteria criteria, CrawlSettings settings,
                     std::optional<ResumeState> resume)
    : host_(host), fields_(fields), criteria_(std::move(criteria)), settings_(std::move(settings)),
      fetcher_(settings_.fetchLimits, &stop_), resume_(std::move(resume)) {}

TMyThread::~TMyThread() {
    Join();
}

void TMyThread::Start() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Execute(); });
    }
}

void TMyThread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

std::string TMyThread::PageFile() const {
    return settings_.programFolder + std::string(WorkerState::TempPageFile);
}

void TMyThread::NoteFetch(const FetchResult& fetched) {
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

void TMyThread::Synchronize(const std::function<void()>& fn) {
    std::exception_ptr failure;
    host_.Synchronize([&fn, &failure] {
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TMyThread::Execute() {
    fields_.Running = true;
    fields_.DataWritten = 0;
    fetches_ = 0;
    answers_ = 0;
    RunEnd end;
    try {
        CrawlSearches();
    } catch (const FileFault& error) {
        end.fileError = error.what();
    } catch (const DatabaseError& error) {
        end.databaseError = error.what();
    } catch (const std::exception& error) {
        // Anything else that ends the crawl is shown the same way; the run still ends in order.
        end.databaseError = error.what();
    }
    if (state_.CsvFile.is_open()) {
        state_.CsvFile.close();
    }
    state_.AreaList.clear();
    state_.GenreList.clear();
    RemoveFile(PageFile());
    // The duplicate table's last batch of shops reaches the file before the end is reported.
    try {
        Synchronize([this] { host_.Db().SaveShops(); });
    } catch (const std::exception& error) {
        if (end.databaseError.empty() && end.fileError.empty()) {
            end.databaseError = error.what();
        }
    }
    // Not one fetch of the run got an answer: the site is out of reach.
    if (fetches_ > 0 && answers_ == 0 && end.databaseError.empty() && end.fileError.empty()) {
        fields_.DataWritten = 9;
    }
    fields_.Running = false;
    ReportEnd(end);
}

void TMyThread::ReportEnd(const RunEnd& end) {
    try {
        Synchronize([this, &end] { host_.SyncReportEnd(end); });
    } catch (...) {
        // The host shows its own failures; the thread must still return.
    }
}

void TMyThread::CrawlSearches() {
    state_.AreaList.clear();
    state_.GenreList.clear();
    state_.CsvFile.open(criteria_.outputPath);
    if (!state_.CsvFile.is_open()) {
        // Never written: the run ends at once and says why.
        throw FileFault(Texts().outputFailed);
    }
    WriteCsvHeader(state_.CsvFile);

    const std::string keywordPiece = KeywordPiece(criteria_.keyword);
    for (const AreaEntry& area : criteria_.checkedAreas) {
        state_.AreaList.push_back(std::to_string(area.index));
    }
    if (criteria_.allGenres) {
        state_.GenreList.push_back("-1");
    } else {
        SplitText(criteria_.genreSelection, ",", state_.GenreList);
    }
    if (!state_.AreaList.empty() && !state_.GenreList.empty()) {
        CrawlAreas(keywordPiece);
    }
    state_.CsvFile.close();
    if (!state_.CsvFile) {
        throw FileFault(Texts().writeFailed);
    }
}

void TMyThread::CrawlAreas(const std::string& keywordPiece) {
    const int searches = static_cast<int>(state_.AreaList.size() * state_.GenreList.size());
    Synchronize([this, searches] { host_.SyncInitProgress(searches); });
    for (const std::string& areaEntry : state_.AreaList) {
        state_.CurrentAreaIndex = ToIntDef(areaEntry, -1);
        SyncLookupArea();
        const std::string label = AreaLabel();
        for (const std::string& genreEntry : state_.GenreList) {
            const int node = ToIntDef(genreEntry, -1);
            std::string genrePiece;
            if (node == -1) {
                genrePiece = "lst/";
                state_.StatusPrefix = label + Texts().allGenres;
            } else {
                const bool known = node >= 0 && static_cast<std::size_t>(node) < criteria_.nodes.size();
                const GenreNode none;
                const GenreNode& genre = known ? criteria_.nodes[static_cast<std::size_t>(node)] : none;
                genrePiece = TrimText(genre.dishId);
                state_.StatusPrefix = label + TrimText(genre.caption);
            }
            const std::string path = JoinSearchPath(state_.AreaPath, genrePiece, keywordPiece);
            Synchronize([this] { host_.SyncStepProgress(); });
            ReadSearchResults(*this, path);
            if (StopRequested()) {
                return;
            }
            if (!state_.CsvFile) {
                throw FileFault(Texts().writeFailed);
            }
        }
    }
}

std::string TMyThread::AreaLabel() const {
    std::string caption;
    for (const AreaEntry& area : criteria_.checkedAreas) {
        if (area.index == state_.CurrentAreaIndex) {
            caption = TrimText(area.caption);
            break;
        }
    }
    if (criteria_.areaBoxIndex >= 1) {
        return TrimText(criteria_.prefectureName) + Texts().subAreaOpen + caption + Texts().subAreaClose;
    }
    return caption + " - ";
}

void TMyThread::SyncLookupArea() {
    const int areaNum = state_.CurrentAreaIndex + 1;
    Synchronize([this, areaNum] {
        state_.AreaPath.clear();
        Database& db = host_.Db();
        state_.AreaPath = criteria_.areaBoxIndex == 0 ? db.LookupPrefecturePath(areaNum)
                                                      : db.LookupSubAreaPath(criteria_.areaBoxIndex, areaNum);
    });
}

void TMyThread::SyncCheckDuplicate() {
    Synchronize([this] {
        state_.ShopFound = false;
        Database& db = host_.Db();
        state_.ShopFound = db.ShopRecorded(state_.ShopId);
        if (!state_.ShopFound) {
            db.RecordShop(state_.ShopId);
        }
    });
}

void TMyThread::SyncShowStatus() {
    const std::string text = StatusText(state_.StatusPrefix, state_.DoneCount, state_.HitCount);
    Synchronize([this, &text] { host_.SyncShowStatus(text); });
}

} // namespace zbg
