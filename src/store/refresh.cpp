#include "store/refresh.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/fetch.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/retry.h"
#include "common/site.h"
#include "common/text.h"
#include "store/master_pages.h"

namespace zbg {

namespace {

using Lines = std::vector<std::string>;

std::string Sjis(std::u8string_view utf8) {
    return Utf8ToCp932(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

std::string ProgressText(int number, int total) {
    return std::to_string(number) + "/" + std::to_string(total) + Sjis(u8" 取得");
}

// The pages of one refresh: one fetcher, one page file, gone when the refresh ends however it ends.
class RefreshPages {
public:
    explicit RefreshPages(const RefreshContext& context)
        : context_(context), file_(context.programFolder.RefreshPageFile()), fetcher_(context.limits, context.stop),
          polite_(fetcher_, context.stop != nullptr ? *context.stop : never_,
                  context.retryClock != nullptr ? *context.retryClock : SystemRetryClock()) {
        polite_.SetCountdown(context.countdown);
    }
    ~RefreshPages() { RemoveFile(file_); }
    RefreshPages(const RefreshPages&) = delete;
    RefreshPages& operator=(const RefreshPages&) = delete;

    // The page's lines; none for a page that is not found (404, 410), when goneIsEmpty. Anything
    // else that is not a whole page with 2xx, after the tries the site's answers allow, ends the refresh.
    Lines Fetch(const std::string& url, bool goneIsEmpty) {
        Lines lines;
        const PageOutcome outcome = polite_.FetchLines(url, file_, lines);
        switch (outcome.kind) {
        case PageKind::Page:
            return lines;
        case PageKind::Gone:
            if (goneIsEmpty) {
                return {};
            }
            break;
        case PageKind::Transient:
        case PageKind::Refused:
            // Missed after its tries, or refused: the lists take whole pages only.
            break;
        case PageKind::Stopped:
            throw RefreshError(RefreshFault::Stopped, Utf8ToCp932(messages::kRefreshStoppedAt) + url, url);
        case PageKind::LocalError:
            // The page file is named when it was the fault; a fetcher that could not start has no file.
            if (outcome.last.fault == LocalFault::Library) {
                throw RefreshError(RefreshFault::LocalFile, Utf8ToCp932(LocalErrorText(outcome.last)), url);
            }
            throw RefreshError(RefreshFault::LocalFile,
                               Utf8ToCp932(messages::kPageFileFault) + "\n" + file_ + " (" + url + ")", url);
        }
        std::string message = Utf8ToCp932(messages::kPageNotFetched) + url;
        const long status = outcome.last.status;
        // A page cut short came with 2xx: its status would only mislead.
        if (status != 0 && (status < 200 || status >= 300)) {
            message += " (HTTP " + std::to_string(status) + ")";
        }
        throw RefreshError(RefreshFault::Site, message, url);
    }

    // A stop that came after the last page still keeps the lists as they were.
    void CheckStop(const std::string& url) const {
        if (context_.stop != nullptr && context_.stop->StopRequested()) {
            throw RefreshError(RefreshFault::Stopped, Utf8ToCp932(messages::kRefreshStoppedAt) + url, url);
        }
    }

private:
    const RefreshContext& context_;
    std::string file_;
    PageFetcher fetcher_;
    NeverStop never_; // the waits' stop when the refresh has none
    PoliteFetcher polite_;
};

[[noreturn]] void NoRows(const std::string& firstUrl, const std::string& lastUrl) {
    std::string pages = firstUrl;
    if (lastUrl != firstUrl) {
        pages += " - " + lastUrl;
    }
    throw RefreshError(RefreshFault::Site, Sjis(u8"サイトのページから一覧を一行も読み取れませんでした: ") + pages,
                       firstUrl);
}

// The lists rebuilt inside the caller's transaction.
void RebuildAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    RefreshPages pages(context);
    db.ClearSubAreas();
    const std::string topUrl = TopPageUrl(context.baseUrl);
    // The top page is no prefecture's page: not finding it is a fault of the site.
    for (const PrefectureLink& link : ReadTopPage(pages.Fetch(topUrl, false))) {
        if (db.PrefectureNameExists(link.name)) {
            db.SetPrefecturePath(link.name, link.areaId);
        }
    }
    std::size_t rows = 0;
    std::string lastUrl = topUrl;
    for (int areaNum = 1; areaNum <= kPrefectureCount; ++areaNum) {
        const std::string areaId = db.LookupPrefecturePath(areaNum);
        if (areaId.empty()) {
            continue;
        }
        lastUrl = PrefecturePageUrl(context.baseUrl, areaId);
        for (const SubAreaEntry& row : ReadPrefecturePage(areaId, pages.Fetch(lastUrl, true))) {
            db.InsertSubArea(areaNum, row.groupNum, row.name, row.groupId);
            ++rows;
        }
        if (progress) {
            progress(ProgressText(areaNum, kPrefectureCount));
        }
    }
    pages.CheckStop(lastUrl);
    if (rows == 0) {
        NoRows(topUrl, topUrl);
    }
}

void RebuildGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    RefreshPages pages(context);
    db.ClearDishes();
    std::size_t rows = 0;
    for (int dishKey = 1; dishKey <= kGenreCount; ++dishKey) {
        for (const DishEntry& row : ReadGenrePage(dishKey, pages.Fetch(GenrePageUrl(context.baseUrl, dishKey), true))) {
            db.InsertDish(row.dishKey, row.dishSubKey, row.name, row.dishId);
            ++rows;
        }
        if (progress) {
            progress(ProgressText(dishKey, kGenreCount));
        }
    }
    pages.CheckStop(GenrePageUrl(context.baseUrl, kGenreCount));
    if (rows == 0) {
        NoRows(GenrePageUrl(context.baseUrl, 1), GenrePageUrl(context.baseUrl, kGenreCount));
    }
}

} // namespace

RefreshError::RefreshError(RefreshFault fault, const std::string& message, std::string url)
    : std::runtime_error(message), fault_(fault), url_(std::move(url)) {}

void RefreshAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    Transaction changes(db);
    RebuildAreas(db, context, progress);
    changes.Commit();
}

void RefreshGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    Transaction changes(db);
    RebuildGenres(db, context, progress);
    changes.Commit();
}

void RefreshBothLists(Database& db, const RefreshContext& context, const RefreshProgress& areaProgress,
                      const RefreshProgress& genreProgress, const std::function<void()>& beforeCommit) {
    Transaction changes(db);
    RebuildAreas(db, context, areaProgress);
    RebuildGenres(db, context, genreProgress);
    if (beforeCommit) {
        beforeCommit();
    }
    changes.Commit();
}

} // namespace zbg
