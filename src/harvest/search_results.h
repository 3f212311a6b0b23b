#pragma once

// The search result reader: one result page of the site, its hit count and its shop entries,
// each shop handed to the shop page reader.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/run_state.h"

namespace zbg {

class HarvestWorker;

// Pause after every result page fetch, in the program.
inline constexpr int kResultPagePauseMs = 300;

// One shop entry of a result page.
struct ResultEntry {
    std::string piece; // shop path piece (CP932), as the shop page address takes it
    std::string intro; // intro text (CP932)
};

// The hit count the page reports: the first "<sp" line holding "fcLRed" decides. 0 when that
// line lacks "検索結果" or its number does not convert, or when a stop came first.
int ReadHitCount(const std::vector<std::string>& lines, const StopToken& stop);

// The entry that starts at line i, when one does: a "<h3" line with "shopDetailStoreName",
// followed by its link line, not sponsored, with a path piece between two "/". Intro lines past
// the end of the page count as empty.
bool ReadResultEntry(const std::vector<std::string>& lines, std::size_t i, ResultEntry& entry);

// What one loaded result page offers: the hit count it reports and the entries that would be read,
// in page order, no more than that count (none when it is 0 or less). A stop request ends the
// walk after the line in hand.
struct ResultPage {
    int hitCount = 0;
    std::vector<ResultEntry> entries;
};
ResultPage ReadResultPage(const std::vector<std::string>& lines, const StopToken& stop);

// One search: fetches base address + path, reads the hit count, then reads every entry's shop up
// to that count (duplicates of this run left out when the criteria ask for it). Sets HitCount and
// DoneCount and shows the status after every counted entry.
void ReadSearchResults(HarvestWorker& worker, std::string_view path);

} // namespace zbg
