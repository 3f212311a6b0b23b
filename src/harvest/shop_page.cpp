#include "harvest/shop_page.h"

#include <chrono>
#include <optional>

#include "common/fetch.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"

namespace zbg {

Result<ShopPage> ReadShopPage(const ShopReaderContext& ctx, const PageText& piece, const PageText& intro) {
    // The piece goes to the site as the bytes it came as.
    const std::string url = ShopPageUrl(ctx.baseUrl, piece.bytes());
    ShopPage page;
    if (!ShopPieceOnSite(ctx.baseUrl, piece.bytes())) {
        // Never asked for, so no pause either: read as a page that does not exist.
        page.outcome.kind = PageKind::Gone;
        page.row = RowWithoutPage(piece, intro, ctx.baseUrl, ctx.form);
        if (ctx.pageDone) {
            if (Result<void> done = ctx.pageDone(page); !done) {
                return Failure(done.error());
            }
        }
        return page;
    }
    std::vector<std::string> lines;
    // The fetch removes the previous page first: it can never reach this shop's row.
    if (ctx.fetch) {
        Result<PageOutcome> fetched = ctx.fetch(url, lines);
        if (!fetched) {
            return Failure(fetched.error());
        }
        page.outcome = *fetched;
    } else {
        PageFetcher fetcher(ctx.fetchLimits, &ctx.stop);
        PoliteFetcher polite(fetcher, ctx.stop);
        page.outcome = polite.FetchLines(url, ctx.programFolder.RunPageFile(), lines);
    }
    if (!page.outcome.Read() && !page.outcome.Missed()) {
        return page;
    }
    // The pause runs from the fetch's end; reading the page and storing its row happen within it.
    const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx.pauseMs);
    if (page.outcome.Read()) {
        const ShopRecord record = ReadShopRecord(piece, intro, ShopPageAddress(ctx.baseUrl, piece), lines, ctx.stop);
        // A stop during the walk may have cut the row short.
        if (ctx.stop.StopRequested()) {
            page.outcome.kind = PageKind::Stopped;
            return page;
        }
        page.row = FormatShopRow(record, ctx.form);
    }
    if (ctx.pageDone) {
        if (Result<void> done = ctx.pageDone(page); !done) {
            return Failure(done.error());
        }
    }
    Probe(ctx.probe, RunPoint::ShopPause, ctx.search);
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(pauseEnd - std::chrono::steady_clock::now());
    if (rest.count() > 0) {
        ctx.stop.WaitFor(rest);
    }
    return page;
}

std::string RowWithoutPage(const PageText& piece, const PageText& intro, std::string_view baseUrl, RowForm form) {
    // No lines to walk: nothing a stop could cut short.
    return FormatShopRow(ReadShopRecord(piece, intro, ShopPageAddress(baseUrl, piece), {}, NeverStop()), form);
}

PageText ShopPageAddress(std::string_view baseUrl, const PageText& piece) {
    // The piece goes to the site as the bytes it came as; the rest is ASCII.
    PageText address(Cp932::FromBytes(std::string(baseUrl) + "/"));
    address += piece;
    address.AppendBytes("/");
    return address;
}

} // namespace zbg
