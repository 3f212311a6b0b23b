#pragma once

// The run journal: a small text file beside the output file, written only by appending, that lets
// a run killed at any moment continue where it stopped. It holds the run's criteria and site, its
// searches, every shop row by its place (search, entry) with its length and CRC-32C, the pages
// missed, the rows fetched again and the merges that put them in place. Every line ends in a tab
// and the CRC-32C chained over all the lines up to it, so the journal vouches for itself and, row
// by row, for the output file. The CSV row reaches the disk before its record, and the record
// before the next fetch, so the journal never vouches for bytes the CSV lacks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cp932.h"
#include "common/page_text.h"
#include "common/result.h"
#include "harvest/crawl_criteria.h"
#include "harvest/output_kind.h"
#include "harvest/run_probe.h"
#include "harvest/workbook.h"

namespace zbg {

// <output>.zbgrun beside the output file
std::string JournalPath(const std::string& outputPath);

// The file a run of the kind appends its rows to, and the journal vouches for row by row: the
// output itself for a CSV, the working file <output>.zbgrows beside it for a workbook.
std::string RowsFilePath(const std::string& outputPath, OutputKind kind);

// A row the journal vouches for.
struct JournalRow {
    int search = 0;           // the search whose result page listed the shop
    int entry = 0;            // the shop's entry on that page, from 0 (duplicates counted)
    std::uint64_t length = 0; // bytes of the row, its CR LF included
    std::uint32_t crc = 0;    // CRC-32C of those bytes
    // False for a row fetched again by a resume and kept aside in the journal until the merge
    // puts it in its place; bytes then holds it.
    bool inFile = true;
    std::string bytes; // as the file holds them, in the run's row form
};

// A page the run could not get, with what it takes to fetch it again.
struct MissedPage {
    int search = 0;
    int entry = -1;     // -1: the search's result page; else the shop's entry on it, from 0
    PageText piece;     // shop path piece, shops only
    PageText intro;     // the shop's intro from the result page, shops only
    std::string shopId; // the shop the duplicate check recorded for it; empty without the check
};

// What a journal of a run that did not end holds; enough to continue it. The journal writer keeps
// the same picture of the run it writes, record by record.
struct ResumeState {
    CrawlCriteria criteria; // the run's criteria snapshot and kind; criteria.outputPath = the output
    std::string baseUrl;    // the site address the run used
    // When the run first started (seconds since the epoch, UTC): a workbook's document dates, so
    // that the same rows always give the same bytes.
    std::int64_t startTime = 0;

    // The CSV header is on disk (the run had read its first page); otherwise the file is written
    // anew and rows is empty.
    bool started = false;
    std::uint64_t headerLength = 0;
    std::uint32_t headerCrc = 0;
    int searchCount = 0; // searches of the run (areas x genres)
    // The search in hand: every search before it is done or missed. searchCount when all are.
    int searchIndex = 0;
    // Entries of the search in hand handled up to the last journaled row or miss; 0 when the
    // search starts from its first entry.
    int entriesDone = 0;
    // Every row, in its place in the finished file: by search, then entry. The file holds those
    // with inFile, in this order, after the header.
    std::vector<JournalRow> rows;
    // Pages still missing, by search then entry.
    std::vector<MissedPage> missed;
    // The site path of every search record, (search, path) in record order: what the run fetched,
    // to be compared with the searches a resume builds anew; a search is always journaled with
    // the same path.
    std::vector<std::pair<int, std::string>> searchPaths;
    // Shop IDs the run recorded for its duplicate check (rows and missed shops), in record order.
    std::vector<std::string> shopIds;
    // Rows kept aside wait for the merge, or a merge was journaled and the file is still the one
    // before it: the next resume merges (again) before anything else.
    bool mergePending = false;

    // Bytes of the rows file the journal vouches for: the header and the rows with inFile.
    std::uint64_t csvLength = 0;
    // Workbooks of a workbook run: the last one journaled in place, and every one journaled as
    // written after it (a kill around its rename leaves the journal not knowing whether it
    // replaced the output). Once one is in place the output is one of them.
    std::optional<WorkbookFile> workbookPlaced;
    std::vector<WorkbookFile> workbooksUnplaced;
    // Bytes of the journal up to its last whole record; a record cut by a kill lies beyond.
    std::uint64_t journalLength = 0;
    // The chained checksum after that record; the next record goes on from it.
    std::uint32_t chain = 0;
};

// Reads the journal of outputPath and checks it against the run's rows file (RowsFilePath): the
// chained checksum of every record, and the header and every row with inFile at its place in the
// file (bytes beyond the last of them are a row a kill cut short). A workbook run's output must
// besides be one of the workbooks the journal names, once one is known to be in place. A JournalRefused error
// that says why when there is none, or it is foreign, damaged, of another version or criteria
// shape, or when a file no longer matches it (messages::kOutputChanged); nothing is changed.
Result<ResumeState> LoadJournal(const std::string& outputPath);

// Removes the journal of outputPath; true when none is left.
bool RemoveJournal(const std::string& outputPath);

// Version written in the journal's first line; other versions are refused.
inline constexpr int kJournalVersion = 3;

// CRC-32C (Castagnoli) of bytes, continuing from crc (0 to start).
std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc = 0);

// The searches of a run: the checked area item indexes, and the chosen genre node indexes or the
// single -1 for all genres. One search per pair, area by area; none when either list is empty.
void BuildSearchLists(const CrawlCriteria& criteria, std::vector<int>& areas, std::vector<int>& genres);

// A genre selection as the journal holds it: "i," per node.
std::string GenreSelectionText(const std::vector<int>& selection);
// That text back to its node indexes; false when a piece is not a number.
bool ParseGenreSelection(std::string_view text, std::vector<int>& selection);

// <output>.zbgmerge: where a merge writes the output anew before it replaces it.
std::string MergeTempPath(const std::string& outputPath);

struct JournalRecord;

// The writing side, used by the worker. Every record is appended and synced before the call
// returns; a LocalFile error (messages::kOutputNotWritten) when it could not be (the run then ends as on a
// file fault) or when the record does not fit the run so far (it is then not written). Every
// record also updates State(). After a failed write nothing more is written.
class JournalWriter {
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Starts a new journal with the criteria (the kind among them), site, start time and searches. The journal is
    // always made new: nothing may lie at its path (the run's set-up removed a plain file there, and refused anything
    // else), and a link there is never followed. A LocalFile error naming the journal (messages::kJournalNotCreated)
    // when it cannot be made.
    Result<void> Create(const std::string& outputPath, const CrawlCriteria& criteria, const std::string& baseUrl,
                        std::int64_t startTime = 0);
    // Opens the journal of a run being resumed (as LoadJournal read it) for appending after its
    // last whole record.
    Result<void> Reopen(const std::string& outputPath, ResumeState state);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // The CSV header is on disk.
    Result<void> Started(std::string_view header);
    // A search begins with this site path: the search in hand, begun again by a resume with the
    // same path.
    Result<void> SearchBegun(int search, std::string_view path);
    // A whole row is on disk, appended to the file; shopId is the shop recorded for it (empty
    // when no duplicate check ran). Its place is in the search in hand, at or after entriesDone,
    // after every row there is.
    Result<void> RowWritten(int search, int entry, std::string_view row, std::string_view shopId);
    // A row of a page fetched again is kept aside, in the journal, until MergeRowsAside. Its place
    // is one the crawl has passed, without a row, missing itself or on a result page still missing.
    Result<void> RowAside(int search, int entry, std::string_view row, std::string_view shopId);
    // A page was missed. The result page of the search in hand ends that search at once; a shop
    // there moves entriesDone past it; a place the crawl has passed (a page missed again, or a
    // shop of a result page still missing) must have no row and leaves the crawl where it is.
    Result<void> Missed(const MissedPage& page);
    // A missing page is settled without a row of its own. A result page read again is settled
    // once every entry of it is journaled as a missed shop, so that a kill before never loses one.
    // (A missed shop read again is settled by its RowAside.)
    Result<void> Found(int search, int entry);
    // A search ended without a stop: the next one starts from its first entry. Also accepted,
    // changing nothing, right after the search's result page was missed.
    Result<void> SearchDone(int search);

    // A workbook run's workbook is written and synced beside the output, about to replace it.
    Result<void> WorkbookWritten(const WorkbookFile& file);
    // That workbook replaced the output and the folder is synced.
    Result<void> WorkbookPlaced(const WorkbookFile& file);
    // The rows file holds exactly what the journal vouches for, nothing waits for a merge and the
    // journal takes records: a workbook may be written from it.
    bool RowsFileSound() const;

    // Puts every row kept aside into its place: the rows file is written anew into MergeTempPath
    // (created exclusively, never through a link; a stale one removed first), synced, the merge
    // journaled, then renamed over the output and the folder synced. A kill at any moment leaves a
    // journal from which the next resume finishes or redoes the merge. Afterwards the output is a
    // new file: a descriptor open on the old one must be opened again. Ok, doing nothing, when
    // nothing waits for a merge. An error (LocalFile; JournalRefused when the output no longer
    // matches: messages::kOutputChanged) when a file could not be read or written; the output is
    // then unchanged. After a failure that follows the merge's record, the writer takes no other
    // record: the next resume merges first. A resumed journal that ends in such a record takes
    // none before this call either. A probe is told of the merge's moments.
    Result<void> MergeRowsAside(RunProbe* probe = nullptr);

    // The run as the journal now tells it.
    const ResumeState& State() const { return state_; }

private:
    Result<void> Put(JournalRecord record);
    bool Append(std::string record);

    int fd_ = -1;
    std::string outputPath_;
    std::string rowsPath_; // RowsFilePath of the output for the run's kind
    ResumeState state_;
    // The last record is a merge whose file has not replaced the output yet: only the merge may
    // go on, under that record, giving this length and CRC.
    bool mergeOnRecord_ = false;
    std::uint64_t mergeLength_ = 0;
    std::uint32_t mergeCrc_ = 0;
};

} // namespace zbg
