#include "harvest/shop_page.h"

#include <chrono>
#include <thread>

#include "common/fetch.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"

namespace zbg {

bool ReadShopPage(const ShopReaderContext& ctx, std::string_view piece, std::string_view intro) {
    const std::string url = ShopPageUrl(ctx.baseUrl, piece);
    const std::string pageFile = ctx.programFolder + std::string(WorkerState::TempPageFile);
    // The previous page must never reach this shop's row: a fetch without an answer leaves the
    // file as it was, so it goes first, and a file that cannot go is not read.
    const bool cleared = RemoveFile(pageFile);
    const bool answered = DownloadToFile(url, pageFile, ctx.fetchLimits);
    if (ctx.pauseMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ctx.pauseMs));
    }
    std::vector<std::string> lines;
    if (cleared) {
        LoadLines(pageFile, lines);
    }

    ShopRecord record;
    record[kColShopId] = ReplaceAllNoCase(piece, "str", "");
    record[kColIntro] = TrimText(intro);
    record[kColDetailUrl] = url;
    ReadShopLines(lines, record, ctx.stop);

    WriteShopRow(ctx.csv, record);
    ctx.run.DataWritten = 1;
    return answered;
}

} // namespace zbg
