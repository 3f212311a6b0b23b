#pragma once

// The run journal: a small text file beside the output file, written only by appending, that lets
// a run killed at any moment continue where it stopped. It holds the run's criteria and site,
// its searches, and after every shop row the CSV length, the search and entry reached and the
// shop recorded. The CSV row reaches the disk before its record, and the record before the next
// fetch, so the journal never vouches for bytes the CSV lacks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/crawl_criteria.h"

namespace zbg {

// <output>.zbgrun beside the output file
std::string JournalPath(const std::string& outputPath);

// What a journal of a run that did not end holds; enough to continue it.
struct ResumeState {
    CrawlCriteria criteria; // the run's criteria snapshot; criteria.outputPath = the CSV file
    std::string baseUrl;    // the site address the run used

    // CSV bytes the journal vouches for (header and whole rows); 0 when the header itself was
    // never vouched for, and the file is then written anew.
    std::uint64_t csvLength = 0;
    int searchCount = 0; // searches of the run (areas x genres)
    // The search in hand: every search before it is done. searchCount when all are done.
    int searchIndex = 0;
    // Entries of the search in hand handled up to the last journaled row (duplicates included);
    // 0 when the search starts from its first entry.
    int entriesDone = 0;
    // Site path of the search in hand as the run built it; empty when it was not journaled yet.
    std::string searchPath;
    // Shop IDs the run recorded for its duplicate check, in order.
    std::vector<std::string> shopIds;
    // Rows the journal vouches for.
    int rows = 0;
    // Bytes of the journal up to its last whole record; a record cut by a kill lies beyond.
    std::uint64_t journalLength = 0;
};

// Reads the journal of outputPath. nullopt, with a UTF-8 message in `problem`, when there is
// none, or it is foreign, damaged, of another version or criteria shape; nothing is changed.
std::optional<ResumeState> LoadJournal(const std::string& outputPath, std::string& problem);

// Removes the journal of outputPath; true when none is left.
bool RemoveJournal(const std::string& outputPath);

// Version written in the journal's first line; other versions are refused.
inline constexpr int kJournalVersion = 1;

// The searches of a run: the checked area item indexes, and the chosen genre node indexes or the
// single -1 for all genres. One search per pair, area by area; none when either list is empty.
void BuildSearchLists(const CrawlCriteria& criteria, std::vector<int>& areas, std::vector<int>& genres);

// A genre selection as the journal holds it: "i," per node.
std::string GenreSelectionText(const std::vector<int>& selection);
// That text back to its node indexes; false when a piece is not a number.
bool ParseGenreSelection(std::string_view text, std::vector<int>& selection);

// The writing side, used by the worker. Every record is appended and synced before Append returns;
// a record that could not be synced throws (the run then ends as on a file fault).
class JournalWriter {
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Starts a new journal (replacing any earlier one) with the criteria, site and searches.
    bool Create(const std::string& outputPath, const CrawlCriteria& criteria, const std::string& baseUrl);
    // Opens the journal of a run being resumed for appending after its last whole record.
    bool Reopen(const std::string& outputPath, std::uint64_t journalLength);
    bool IsOpen() const { return fd_ >= 0; }
    // The CSV header is on disk.
    bool Started(std::uint64_t csvLength);
    // A search begins with this site path.
    bool SearchBegun(int search, std::string_view path);
    // A whole row is on disk: the CSV length after it, the entries of the search handled with it,
    // and the shop recorded for it (empty when no duplicate check ran).
    bool RowWritten(std::uint64_t csvLength, int search, int entriesDone, std::string_view shopId);
    // A search ended without a stop: the next one starts from its first entry.
    bool SearchDone(int search, std::uint64_t csvLength);
    void Close();

private:
    bool AppendLine(const std::string& line);

    int fd_ = -1;
};

} // namespace zbg
