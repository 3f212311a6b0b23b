#pragma once

// zbg-harvest's choices turned into the run's criteria: the numbers and names its options give for
// areas and genres, checked against the lists in the database.

#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "common/result.h"
#include "harvest/crawl_criteria.h"
#include "harvest/genre_checks.h"

namespace zbg {

class Database;

// A window message on one line: its line breaks are dropped.
std::string OneLine(std::string_view text);

// An entry of a list an option picks from: the number the option takes for it, its name and, for a
// sub-genre, the genre it stands under (UTF-8).
struct ListedEntry {
    int number = 0;
    std::string name;
    std::string under;
};

// Names read from the database, numbered from 1 in list order.
std::vector<ListedEntry> NumberedFromOne(const std::vector<std::string>& names);
// The genre tree's nodes by their indexes; the caption's leading blank is no part of the name.
std::vector<ListedEntry> GenreEntries(const GenreChecks& tree);
// The prefecture K of --prefecture or --list subareas, given by number or by name.
Result<int> ResolvePrefecture(const CliOptions& options, Database& db, std::string_view option);
// The criteria as the window would hold them after the same choices.
Result<CrawlCriteria> BuildCriteria(const CliOptions& options, Database& db);

} // namespace zbg
