#pragma once

// The command line of zbg-harvest, read into one value. Nothing here looks at files or the
// database; numbers are checked against the master lists later.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "harvest/output_kind.h"

namespace zbg {

enum class CliCommand { Harvest, RefreshAreas, RefreshGenres, List, SetBaseUrl, Help };

// What --list prints.
enum class ListKind { Prefectures, SubAreas, Genres };

// "all" or a comma-separated list of numbers and names as given (order kept, repeats kept). A piece
// that starts with a digit, '+' or '-' is a number; any other is a name, looked up later.
struct NumberList {
    bool all = false;
    std::vector<int> numbers;
    std::vector<std::string> names; // UTF-8, blanks around them dropped
};

struct CliOptions {
    CliCommand command = CliCommand::Harvest;
    std::string out;                       // --out, as given
    std::optional<OutputKind> format;      // --format sjis|utf8|xlsx
    std::optional<NumberList> prefectures; // --prefectures: AreaNum values
    int prefecture = 0;                    // --prefecture K (1 to 47), 0 when not given or given by name
    std::string prefectureName;            // --prefecture given as a name (UTF-8); also --list subareas K
    std::optional<NumberList> subareas;    // --subareas: GroupNum values of prefecture K
    std::optional<NumberList> genres;      // --genres: 0-based genre tree node indexes
    std::string keyword;                   // --keyword, UTF-8 as given
    bool skipDuplicates = false;           // --skip-duplicates
    std::optional<std::string> baseUrl;    // --base-url, as given
    std::optional<std::string> folder;     // --folder, as given
    std::optional<std::string> resume;     // --resume: the output file of the run to continue
    ListKind list = ListKind::Prefectures; // --list, with command List; K of "subareas K" is in prefecture
    std::string setBaseUrl;                // --set-base-url, as given, with command SetBaseUrl
};

// args without the program name. Accepts "--name value" and "--name=value". A command line that is
// not sound is an Input error whose text is one line (UTF-8).
Result<CliOptions> ParseCommandLine(const std::vector<std::string>& args);

// The kind a harvest writes: --format, or else a workbook for an --out ending in ".xlsx" (any
// case) and the Shift-JIS CSV for any other.
OutputKind OutputKindOf(const CliOptions& options);

// The refusal of an option's value; also for a value that only a later check finds wrong.
std::string InvalidOptionValue(std::string_view name, std::string_view value);

// The help text (UTF-8), several lines.
const std::string& UsageText();

// The keyword box takes at most this many characters (UTF-16 units, as the box counts them).
inline constexpr std::size_t kKeywordMaxLength = 30;

} // namespace zbg
