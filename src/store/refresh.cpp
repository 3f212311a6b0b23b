#include "store/refresh.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/fetch.h"
#include "common/messages.h"
#include "common/paths.h"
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
        : context_(context), file_(context.programFolder.RefreshPageFile()), fetcher_(context.limits, context.stop) {}
    ~RefreshPages() { RemoveFile(file_); }
    RefreshPages(const RefreshPages&) = delete;
    RefreshPages& operator=(const RefreshPages&) = delete;

    // The page's lines; none for a page that is not found (404), when notFoundIsEmpty. Anything
    // but a whole answer with 2xx (or that 404) ends the refresh.
    Lines Fetch(const std::string& url, bool notFoundIsEmpty) {
        Lines lines;
        const FetchResult result = fetcher_.FetchLines(url, file_, lines);
        switch (result.outcome) {
        case FetchOutcome::Answered:
            if (result.complete) {
                break;
            }
            // A page the site cut short may end in a half row: the lists take whole pages only.
            [[fallthrough]];
        case FetchOutcome::NoAnswer:
            throw RefreshError(RefreshFault::Site, Utf8ToCp932(messages::kPageNotFetched) + url, url);
        case FetchOutcome::Stopped:
            throw RefreshError(RefreshFault::Stopped, Utf8ToCp932(messages::kRefreshStoppedAt) + url, url);
        case FetchOutcome::LocalError:
            throw RefreshError(RefreshFault::LocalFile,
                               Utf8ToCp932(messages::kPageFileFault) + "\n" + file_ + " (" + url + ")", url);
        }
        const bool ok = (result.status >= 200 && result.status < 300) || (notFoundIsEmpty && result.status == 404);
        if (!ok) {
            throw RefreshError(
                RefreshFault::Site,
                Utf8ToCp932(messages::kPageNotFetched) + url + " (HTTP " + std::to_string(result.status) + ")", url);
        }
        return lines;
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
};

[[noreturn]] void NoRows(const std::string& firstUrl, const std::string& lastUrl) {
    std::string pages = firstUrl;
    if (lastUrl != firstUrl) {
        pages += " - " + lastUrl;
    }
    throw RefreshError(RefreshFault::Site, Sjis(u8"サイトのページから一覧を一行も読み取れませんでした: ") + pages,
                       firstUrl);
}

} // namespace

RefreshError::RefreshError(RefreshFault fault, const std::string& message, std::string url)
    : std::runtime_error(message), fault_(fault), url_(std::move(url)) {}

void RefreshAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    RefreshPages pages(context);
    Transaction changes(db);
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
    changes.Commit();
}

void RefreshGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    RefreshPages pages(context);
    Transaction changes(db);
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
    changes.Commit();
}

} // namespace zbg
