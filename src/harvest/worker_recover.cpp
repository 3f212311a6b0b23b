// The worker's recovery on a resume: the pages a run missed fetched again, their rows kept aside.

#include <algorithm>
#include <optional>
#include <utility>

#include "common/site.h"
#include "harvest/worker.h"

namespace zbg {

Result<void> HarvestWorker::Recover() {
    // Rows a killed resume kept aside, or its journaled merge, go into place before anything else
    // is journaled.
    if (Result<void> merged = MergeRowsAside(); !merged) {
        return merged;
    }
    // In (search, entry) order; pages found on a result page fetched again join the list.
    std::pair<int, int> after{-1, -2};
    int handled = 0;
    int search = 0;
    while (!StopRequested()) {
        std::optional<MissedPage> next;
        int left = 0;
        for (const MissedPage& page : journal_.State().missed) {
            const std::pair<int, int> key{page.search, page.entry};
            if (key > after) {
                ++left;
                if (!next || key < std::pair<int, int>{next->search, next->entry}) {
                    next = page;
                }
            }
        }
        if (!next) {
            break;
        }
        after = {next->search, next->entry};
        search = next->search;
        ShowCounts(search, handled, handled + left);
        const Result<void> recovered = next->entry < 0 ? RecoverResultPage(*next) : RecoverShop(*next);
        if (!recovered) {
            if (recovered.error().kind == ErrorKind::Site || recovered.error().kind == ErrorKind::SiteRefusing) {
                // The rows got so far go into their places before the run ends.
                if (Result<void> merged = MergeRowsAside(); !merged) {
                    return merged;
                }
            }
            return recovered;
        }
        ++handled;
    }
    Probe(settings_.probe, RunPoint::Recovered, search);
    return MergeRowsAside();
}

Result<void> HarvestWorker::RecoverResultPage(const MissedPage& missed) {
    const int search = missed.search;
    std::vector<std::string> lines;
    // A stop during the fetch ends the recovery at once; a page still missing keeps its record
    // and is only counted.
    const ResultPageFetch resultPage{
        .search = search,
        .url = SearchPageUrl(settings_.baseUrl, searches_[static_cast<std::size_t>(search)].path),
        .stop = stop_,
        .pauseMs = settings_.resultPauseMs,
        .probe = settings_.probe,
        .endWhenStopped = true,
        .missed = [this] { return CountMiss(); }};
    const Result<PageOutcome> fetched = FetchResultPage(
        resultPage, [this](const std::string& url, std::vector<std::string>& into) { return FetchPage(url, into); },
        lines);
    if (!fetched) {
        return Failure(fetched.error());
    }
    if (!fetched->Read()) {
        return Ok();
    }
    const ResultPage page = ReadResultPage(lines, stop_);
    if (StopRequested()) {
        return Ok();
    }
    const ResumeState& state = journal_.State();
    const auto listed = [&state, search](int entry) {
        return std::any_of(
                   state.rows.begin(), state.rows.end(),
                   [search, entry](const JournalRow& row) { return row.search == search && row.entry == entry; }) ||
               std::any_of(state.missed.begin(), state.missed.end(), [search, entry](const MissedPage& other) {
                   return other.search == search && other.entry == entry;
               });
    };
    // Each shop of the page is journaled as missing before the page counts as found, so that a kill
    // in between loses none; the shops are then fetched as missed shops are.
    const bool checkDuplicates = ChecksDuplicates();
    for (std::size_t e = 0; e < page.entries.size(); ++e) {
        const auto entry = static_cast<int>(e);
        const ResultEntry& shop = page.entries[e];
        if (listed(entry)) {
            continue;
        }
        const std::string shopId = checkDuplicates ? ShopIdOf(shop.piece) : std::string();
        if (checkDuplicates) {
            const Result<bool> duplicate = IsDuplicate(shopId);
            if (!duplicate) {
                return Failure(duplicate.error());
            }
            if (*duplicate) {
                continue;
            }
        }
        // A shop whose piece makes no address on the site is read as a page that does not exist,
        // at once: never journaled as missing, since a resume takes such a piece as a damaged journal.
        if (!ShopPieceOnSite(settings_.baseUrl, shop.piece.bytes())) {
            const std::string url = ShopPageUrl(settings_.baseUrl, shop.piece.bytes());
            if (Result<void> aside = journal_.RowAside(
                    search, entry, RowWithoutPage(shop.piece, shop.intro, settings_.baseUrl, Form()), shopId);
                !aside) {
                return aside;
            }
            continue;
        }
        if (Result<void> journaled = journal_.Missed(MissedPage{search, entry, shop.piece, shop.intro, shopId});
            !journaled) {
            return journaled;
        }
    }
    return journal_.Found(search, -1);
}

Result<void> HarvestWorker::RecoverShop(const MissedPage& missed) {
    ShopReaderContext context{settings_.programFolder, settings_.baseUrl, stop_, settings_.shopPauseMs,
                              settings_.fetchLimits};
    context.fetch = [this](const std::string& url, std::vector<std::string>& lines) { return FetchPage(url, lines); };
    context.probe = settings_.probe;
    context.search = missed.search;
    context.form = Form();
    context.pageDone = [this, &missed](const ShopPage& page) -> Result<void> {
        if (page.outcome.Missed()) {
            // Still missing: its record stands.
            return CountMiss();
        }
        return journal_.RowAside(missed.search, missed.entry, page.row, missed.shopId);
    };
    const Result<ShopPage> read = ReadShopPage(context, missed.piece, missed.intro);
    if (!read) {
        return Failure(read.error());
    }
    return Ok();
}

} // namespace zbg
