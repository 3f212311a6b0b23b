#pragma once

// The shop page reader: one shop page of the site turned into one CSV row.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fetch.h"
#include "common/program_folder.h"
#include "common/result.h"
#include "common/retry.h"
#include "common/stop.h"
#include "harvest/csv_output.h"
#include "harvest/run_probe.h"

namespace zbg {

// Pause after every shop page fetch, in the program.
inline constexpr int kShopPagePauseMs = 500;

// The page source of a run: fetches one page into the page file with the run's retries; lines: the
// page's lines when it is a page, none otherwise. An error ends the run at once (a page file that
// could not be stored, an address off the run's site, a site out of reach).
using PageFetch = std::function<Result<PageOutcome>(const std::string& url, std::vector<std::string>& lines)>;

// How one shop page ended.
struct ShopPage {
    // How its fetch ended after all its tries. A stop that came while the page was read counts as
    // Stopped: the row it would have given is not whole.
    PageOutcome outcome;
    // The row with its CR LF in the run's row form when the page was read (a page, or an empty page
    // for 404 and 410); empty otherwise.
    std::string row;
};

// What the reader needs from the run that calls it.
struct ShopReaderContext {
    ProgramFolder programFolder; // the page file is its RunPageFile()
    std::string baseUrl;         // the site's origin, without trailing slash
    const StopToken& stop;       // polled after every line
    int pauseMs = kShopPagePauseMs;
    FetchLimits fetchLimits{};
    // The run's fetch; without one the page gets a fetcher of its own with fetchLimits, its
    // retries waited on the system clock.
    PageFetch fetch = nullptr;
    // Called once the page is read or missed (not after a stop), before the rest of the pause; its
    // error ends the read at once, without the pause.
    std::function<Result<void>(const ShopPage& page)> pageDone = nullptr;
    // Tests only: told of RunPoint::ShopPause with this search as the rest of the pause begins.
    RunProbe* probe = nullptr;
    int search = 0;
    RowForm form = RowForm::Cp932; // of the rows the run writes
};

// Fetches the shop page of piece and reads it into the row of the shop: the page's values, or for
// a page that does not exist (404, 410) only the shop ID, the intro and the address. A piece that
// makes no address the site may be asked for (ShopPieceOnSite) is read as such a page at once,
// without a request or a pause. A page the site would not give (after its retries), a stop and a
// page file that could not be stored give no row. The row is read and handed on within the pause
// that follows the fetch, which ends no sooner than pauseMs after it; a stop skips the pause. An
// error of the fetch or of pageDone is returned at once.
Result<ShopPage> ReadShopPage(const ShopReaderContext& ctx, const PageText& piece, const PageText& intro);

// The row of a shop whose page does not exist, with its CR LF: the shop ID, the intro and the
// address of its page.
std::string RowWithoutPage(const PageText& piece, const PageText& intro, std::string_view baseUrl, RowForm form);

// The row of one shop from its loaded page (raw UTF-8 lines as served, none for an empty page):
// the shop ID (piece without "str"), the intro trimmed and url as the detail address, then every
// value the walk over the lines finds until a stop marker, a stop request or the last line.
ShopRecord ReadShopRecord(const PageText& piece, const PageText& intro, const PageText& url,
                          const std::vector<std::string>& lines, const StopToken& stop);

// The same for an address the program made, whose characters are all its own.
inline ShopRecord ReadShopRecord(const PageText& piece, const PageText& intro, std::string_view url,
                                 const std::vector<std::string>& lines, const StopToken& stop) {
    return ReadShopRecord(piece, intro, PageText(Cp932::FromBytes(std::string(url))), lines, stop);
}

// The address of the shop page of piece on the site at baseUrl, with what the piece keeps.
PageText ShopPageAddress(std::string_view baseUrl, const PageText& piece);

} // namespace zbg
