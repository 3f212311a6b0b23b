#pragma once

// The shop page reader: one shop page of the site turned into one CSV row.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/fetch.h"
#include "common/program_folder.h"
#include "common/stop.h"
#include "harvest/csv_output.h"

namespace zbg {

// Pause after every shop page fetch, in the program.
inline constexpr int kShopPagePauseMs = 500;

// What the reader needs from the run that calls it.
struct ShopReaderContext {
    ProgramFolder programFolder; // the page file is its RunPageFile()
    std::string baseUrl;         // the site's origin, without trailing slash
    std::ostream& csv;           // the run's open CSV file
    const StopToken& stop;       // polled after every line
    int pauseMs = kShopPagePauseMs;
    FetchLimits fetchLimits{};
    // The run's fetcher; without one the page gets a fetcher of its own with fetchLimits.
    PageFetcher* fetcher = nullptr;
    // Called once the row is appended, before the rest of the pause.
    std::function<void(std::string_view row)> rowWritten = nullptr;
    // Tests only: called when the rest of the pause begins.
    std::function<void()> pauseSeam = nullptr;
};

// Fetches the shop page of piece, reads it and appends exactly one row to ctx.csv, also when the
// site gave no page (no answer, an error status, a stop: the row then holds only the shop ID, the
// intro and the address), a stop marker or a stop request ended the walk, then calls rowWritten.
// The row is read and written within the pause that follows the fetch, which ends no
// sooner than pauseMs after it. Only a page file that could not be stored gives no row. Returns whether the site
// answered the fetch at all (any status); fetched, when given, receives how the fetch ended.
bool ReadShopPage(const ShopReaderContext& ctx, std::string_view piece, std::string_view intro,
                  FetchResult* fetched = nullptr);

// The row of one shop from its loaded page (raw UTF-8 lines as served, none when the fetch failed):
// the shop ID (piece without "str"), the intro trimmed and url as the detail address, then every
// value the walk over the lines finds until a stop marker, a stop request or the last line.
ShopRecord ReadShopRecord(std::string_view piece, std::string_view intro, std::string_view url,
                          const std::vector<std::string>& lines, const StopToken& stop);

} // namespace zbg
