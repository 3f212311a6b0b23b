#include "harvest/shop_page.h"

#include <chrono>
#include <optional>

#include "common/fetch.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"

namespace zbg {

bool ReadShopPage(const ShopReaderContext& ctx, std::string_view piece, std::string_view intro,
                  FetchResult* fetchedOut) {
    const std::string url = ShopPageUrl(ctx.baseUrl, piece);
    const std::string pageFile = ctx.programFolder.RunPageFile();
    // The fetch removes the previous page first: it can never reach this shop's row.
    std::optional<PageFetcher> own;
    PageFetcher& fetcher = ctx.fetcher != nullptr ? *ctx.fetcher : own.emplace(ctx.fetchLimits, &ctx.stop);
    std::vector<std::string> lines;
    const FetchResult fetched = fetcher.FetchLines(url, pageFile, lines);
    if (fetchedOut != nullptr) {
        *fetchedOut = fetched;
    }
    if (fetched.outcome == FetchOutcome::LocalError) {
        return false;
    }
    // The pause runs from the fetch's end; reading the page and storing its row happen within it.
    const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx.pauseMs);
    const std::string row = FormatShopRow(ReadShopRecord(piece, intro, url, lines, ctx.stop));
    ctx.csv.write(row.data(), static_cast<std::streamsize>(row.size()));
    ctx.csv.flush();
    if (ctx.rowWritten) {
        ctx.rowWritten(row);
    }
    if (ctx.pauseSeam) {
        ctx.pauseSeam();
    }
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(pauseEnd - std::chrono::steady_clock::now());
    if (rest.count() > 0) {
        ctx.stop.WaitFor(rest);
    }
    return fetched.Answered();
}

} // namespace zbg
