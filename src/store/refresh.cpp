/*
 * Rebuilds the area and genre master lists from the site's pages inside one transaction per public
 * refresh. Each Refresh function opens a Transaction, and RebuildAreas or RebuildGenres then
 * clears its table, fetches pages through a RefreshPages (one polite fetcher and one page file),
 * parses them with the master_pages readers and inserts the rows. Any Error returns at once, and
 * the Transaction's destructor rolls everything back. Commit is reached only after every page has
 * come, the stop check has passed and at least one row was read.
 */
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

std::string ProgressText(int number, int total) {
    return std::to_string(number) + "/" + std::to_string(total) + " 取得";
}

Failure Stopped(const std::string& url) {
    return Failure(ErrorKind::Stopped, std::string(messages::kRefreshStoppedAt) + url);
}

// The pages of one refresh: one fetcher, one page file, gone when the refresh ends however it ends.
class RefreshPages {
public:
    // polite_ holds references to fetcher_ and, when there is no stop token, to never_, so both
    // must be declared above it and constructed first.
    explicit RefreshPages(const RefreshContext& context)
        : context_(context), file_(context.programFolder.RefreshPageFile()), fetcher_(context.limits, context.stop),
          polite_(fetcher_, context.stop != nullptr ? *context.stop : never_,
                  context.retryClock != nullptr ? *context.retryClock : SystemRetryClock()) {
        polite_.SetCountdown(context.countdown);
    }
    // Runs on every exit from a rebuild, success or error, so the page file never outlives the
    // refresh.
    ~RefreshPages() { RemoveFile(file_); }
    RefreshPages(const RefreshPages&) = delete;
    RefreshPages& operator=(const RefreshPages&) = delete;

    // The page's lines; none for a page that is not found (404, 410), when goneIsEmpty. Anything
    // else that is not a whole page with 2xx, after the tries the site's answers allow, ends the refresh.
    Result<Lines> Fetch(const std::string& url, bool goneIsEmpty) {
        Lines lines;
        const PageOutcome outcome = polite_.FetchLines(url, file_, lines);
        // When goneIsEmpty is false, a Gone page breaks out of the switch like Transient and
        // Refused, and ends as the Site failure below.
        switch (outcome.kind) {
        case PageKind::Page:
            return lines;
        case PageKind::Gone:
            if (goneIsEmpty) {
                return Lines{};
            }
            break;
        case PageKind::Transient:
        case PageKind::Refused:
            // Missed after its tries, or refused: the lists take whole pages only.
            break;
        case PageKind::Stopped:
            return Stopped(url);
        case PageKind::LocalError:
            // The page file is named when it was the fault; a fetcher that could not start has no file.
            if (outcome.last.fault == LocalFault::Library) {
                return Failure(ErrorKind::Library, std::string(LocalErrorText(outcome.last)));
            }
            return Failure(ErrorKind::LocalFile,
                           std::string(messages::kPageFileFault) + "\n" + file_ + " (" + url + ")");
        }
        std::string message = std::string(messages::kPageNotFetched) + url;
        // Status 0 (no answer) and 2xx statuses are left out of the message; a final 503, for
        // example, appends " (HTTP 503)".
        const long status = outcome.last.status;
        // A page cut short came with 2xx: its status would only mislead.
        if (status != 0 && (status < 200 || status >= 300)) {
            message += " (HTTP " + std::to_string(status) + ")";
        }
        return Failure(ErrorKind::Site, message);
    }

    // A stop that came after the last page still keeps the lists as they were.
    Result<void> CheckStop(const std::string& url) const {
        // Also catches a stop that came after the last fetch returned a whole page, so such a
        // refresh still changes nothing.
        if (context_.stop != nullptr && context_.stop->StopRequested()) {
            return Stopped(url);
        }
        return Ok();
    }

private:
    const RefreshContext& context_;
    std::string file_;
    PageFetcher fetcher_;
    NeverStop never_; // the waits' stop when the refresh has none
    PoliteFetcher polite_;
};

Failure NoRows(const std::string& firstUrl, const std::string& lastUrl) {
    // Names one page when both URLs are equal, otherwise "first - last".
    std::string pages = firstUrl;
    if (lastUrl != firstUrl) {
        pages += " - " + lastUrl;
    }
    return Failure(ErrorKind::Site, "サイトのページから一覧を一行も読み取れませんでした: " + pages);
}

// The lists rebuilt inside the caller's transaction.
Result<void> RebuildAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    RefreshPages pages(context);
    // Clearing comes before any fetch, but inside the caller's transaction, so a later failure
    // restores the old rows.
    if (Result<void> cleared = db.ClearSubAreas(); !cleared) {
        return cleared;
    }
    const std::string topUrl = TopPageUrl(context.baseUrl);
    // The top page is no prefecture's page: not finding it is a fault of the site.
    const Result<Lines> top = pages.Fetch(topUrl, false);
    if (!top) {
        return Failure(top.error());
    }
    // A link only updates prefectures whose stored name begins with its name, so one link can set
    // the path of several rows. Links matching no row are skipped without running the update.
    for (const PrefectureLink& link : ReadTopPage(*top)) {
        const Result<bool> listed = db.PrefectureNameExists(link.name);
        if (!listed) {
            return Failure(listed.error());
        }
        if (*listed) {
            if (Result<void> set = db.SetPrefecturePath(link.name, link.areaId); !set) {
                return set;
            }
        }
    }
    std::size_t rows = 0;
    std::string lastUrl = topUrl;
    // Prefectures whose AreaID is still empty are skipped without a fetch and without a progress
    // report, so the reported numbers can jump.
    for (int areaNum = 1; areaNum <= kPrefectureCount; ++areaNum) {
        const Result<std::string> areaId = db.LookupPrefecturePath(areaNum);
        if (!areaId) {
            return Failure(areaId.error());
        }
        if (areaId->empty()) {
            continue;
        }
        lastUrl = PrefecturePageUrl(context.baseUrl, *areaId);
        // A prefecture page that is not found gives no lines, and therefore no rows, but its
        // progress is still reported.
        const Result<Lines> page = pages.Fetch(lastUrl, true);
        if (!page) {
            return Failure(page.error());
        }
        for (const SubAreaEntry& row : ReadPrefecturePage(*areaId, *page)) {
            if (Result<void> inserted = db.InsertSubArea(areaNum, row.groupNum, row.name, row.groupId); !inserted) {
                return inserted;
            }
            ++rows;
        }
        if (progress) {
            progress(ProgressText(areaNum, kPrefectureCount));
        }
    }
    // lastUrl is the last prefecture page asked for, or the top page when no prefecture had a
    // path.
    if (Result<void> going = pages.CheckStop(lastUrl); !going) {
        return going;
    }
    // No sub-area from any page fails the whole refresh, which also discards the AreaID updates
    // made above.
    if (rows == 0) {
        return NoRows(topUrl, topUrl);
    }
    return Ok();
}

Result<void> RebuildGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    RefreshPages pages(context);
    if (Result<void> cleared = db.ClearDishes(); !cleared) {
        return cleared;
    }
    std::size_t rows = 0;
    // Genres are numbered 1 to kGenreCount. A missing genre page just adds no rows.
    for (int dishKey = 1; dishKey <= kGenreCount; ++dishKey) {
        const Result<Lines> page = pages.Fetch(GenrePageUrl(context.baseUrl, dishKey), true);
        if (!page) {
            return Failure(page.error());
        }
        for (const DishEntry& row : ReadGenrePage(dishKey, *page)) {
            if (Result<void> inserted = db.InsertDish(row.dishKey, row.dishSubKey, row.name, row.dishId); !inserted) {
                return inserted;
            }
            ++rows;
        }
        if (progress) {
            progress(ProgressText(dishKey, kGenreCount));
        }
    }
    // The stop is reported against the last genre page's URL.
    if (Result<void> going = pages.CheckStop(GenrePageUrl(context.baseUrl, kGenreCount)); !going) {
        return going;
    }
    if (rows == 0) {
        return NoRows(GenrePageUrl(context.baseUrl, 1), GenrePageUrl(context.baseUrl, kGenreCount));
    }
    return Ok();
}

} // namespace

Result<void> RefreshAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    // Beginning first takes the write lock, so a database busy in another connection fails before
    // any page is fetched. On any early return below, changes is destroyed and rolls back.
    Result<Transaction> changes = Transaction::Begin(db);
    if (!changes) {
        return Failure(changes.error());
    }
    if (Result<void> rebuilt = RebuildAreas(db, context, progress); !rebuilt) {
        return rebuilt;
    }
    return changes->Commit();
}

Result<void> RefreshGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    Result<Transaction> changes = Transaction::Begin(db);
    if (!changes) {
        return Failure(changes.error());
    }
    if (Result<void> rebuilt = RebuildGenres(db, context, progress); !rebuilt) {
        return rebuilt;
    }
    return changes->Commit();
}

Result<void> RefreshBothLists(Database& db, const RefreshContext& context, const RefreshProgress& areaProgress,
                              const RefreshProgress& genreProgress, const std::function<Result<void>()>& beforeCommit) {
    // One transaction spans both rebuilds, so a failure in the genres also undoes the areas.
    Result<Transaction> changes = Transaction::Begin(db);
    if (!changes) {
        return Failure(changes.error());
    }
    if (Result<void> rebuilt = RebuildAreas(db, context, areaProgress); !rebuilt) {
        return rebuilt;
    }
    if (Result<void> rebuilt = RebuildGenres(db, context, genreProgress); !rebuilt) {
        return rebuilt;
    }
    // Runs after both lists are rebuilt but before commit. An Error it returns leaves the
    // transaction uncommitted, so both lists roll back.
    if (beforeCommit) {
        if (Result<void> ready = beforeCommit(); !ready) {
            return ready;
        }
    }
    return changes->Commit();
}

} // namespace zbg
