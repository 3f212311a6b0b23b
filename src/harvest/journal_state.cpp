// The run as its journal tells it, checked and applied record by record, and the output file
// checked against it or written anew from it.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "harvest/journal_format.h"

namespace zbg::journal_detail {

// Fills bytes with exactly length bytes from offset. It retries when a signal interrupts pread and
// keeps reading after short reads. It returns false on an error or when the file ends first:
// asking for 10 bytes at offset 95 of a 100-byte file fails after 5 are read. bytes keeps the size
// that was asked for either way.
bool ReadAt(int fd, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(length));
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + used, bytes.size() - used, static_cast<off_t>(offset + used));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        used += static_cast<std::size_t>(got);
    }
    return true;
}

// Opens a file that must be a plain file, never through a link and never waiting on a FIFO.
// No descriptor comes back when it fails, errno saying why (EINVAL: not a plain file).
UniqueFd OpenPlainFile(const std::string& path, int flags, struct stat& info) {
    UniqueFd file(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid()) {
        return file;
    }
    // fstat runs on the descriptor already opened, so the type checked is that of the file
    // actually opened, not of whatever the name points to later.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.Reset();
        errno = EINVAL;
    }
    return file;
}

namespace {

// (search, entry) order; a result page (entry -1) comes before its shops.
bool Before(int search, int entry, int otherSearch, int otherEntry) {
    // Search decides first: Before(1, 7, 2, -1) is true although 7 > -1.
    return search != otherSearch ? search < otherSearch : entry < otherEntry;
}

// Binary search over s.rows, which Commit keeps sorted by Before. It returns the row at exactly
// (search, entry), or rows.end(); it never returns a neighbour.
std::vector<JournalRow>::const_iterator FindRow(const ResumeState& s, int search, int entry) {
    const auto at = std::lower_bound(s.rows.begin(), s.rows.end(), std::pair{search, entry},
                                     [](const JournalRow& row, const std::pair<int, int>& place) {
                                         return Before(row.search, row.entry, place.first, place.second);
                                     });
    return at != s.rows.end() && at->search == search && at->entry == entry ? at : s.rows.end();
}

// Returns the first missed page not before (search, entry): the match itself or the place one
// would be inserted. Callers compare the key themselves.
std::vector<MissedPage>::iterator MissedAt(std::vector<MissedPage>& missed, int search, int entry) {
    return std::lower_bound(missed.begin(), missed.end(), std::pair{search, entry},
                            [](const MissedPage& page, const std::pair<int, int>& place) {
                                return Before(page.search, page.entry, place.first, place.second);
                            });
}

// Linear scan. An entry of -1 asks whether the search's result page is still missing.
bool IsMissing(const ResumeState& s, int search, int entry) {
    return std::any_of(s.missed.begin(), s.missed.end(),
                       [&](const MissedPage& page) { return page.search == search && page.entry == entry; });
}

// The place lies before the point the crawl has reached.
bool Behind(const ResumeState& s, int search, int entry) {
    // With searchIndex 3 and entriesDone 5, both (3,4) and (2,40) are behind, and (3,5) is not.
    return Before(search, entry, s.searchIndex, s.entriesDone);
}

// Header and every row together: the length of the file a merge writes.
bool MergedLength(const ResumeState& s, std::uint64_t& length) {
    length = s.headerLength;
    for (const JournalRow& row : s.rows) {
        length += row.length;
        if (length > kMaxLength) {
            return false;
        }
    }
    return true;
}

} // namespace

// Says whether record r may follow state s, with one rule per kind. Commit relies on this having
// passed. A kind value outside the switch gives false.
bool Check(const ResumeState& s, const JournalRecord& r) {
    const bool searchInRange = r.search >= 0 && r.search < s.searchCount;
    const bool entryInRange = r.entry >= 0 && r.entry <= kMaxIndex;
    switch (r.kind) {
    case Kind::Start:
        // A journal has at most one Start, whose length is the header line's.
        return !s.started && r.length > 0 && r.length <= kMaxLength;
    case Kind::Search:
        // A search may be journaled again, but only at the current index and only with the path it
        // had before.
        return searchInRange && r.search == s.searchIndex &&
               std::all_of(s.searchPaths.begin(), s.searchPaths.end(), [&](const auto& journaled) {
                   return journaled.first != r.search || journaled.second == r.path;
               });
    // Rows must be strictly increasing: if the last row is (2,5), another (2,5) is refused. The
    // csvLength sum keeps the file within kMaxLength.
    case Kind::Row:
        // Appended to the file: it follows every row there is, at the point the crawl has reached.
        return s.started && searchInRange && entryInRange && r.search == s.searchIndex && r.entry >= s.entriesDone &&
               r.length > 0 && r.length <= kMaxLength && s.csvLength + r.length <= kMaxLength &&
               (s.rows.empty() || Before(s.rows.back().search, s.rows.back().entry, r.search, r.entry));
    case Kind::Aside:
        // A page fetched again: one the crawl passed, still missing or on a result page still missing.
        return s.started && searchInRange && entryInRange && Behind(s, r.search, r.entry) && r.length > 0 &&
               r.length <= kMaxLength && FindRow(s, r.search, r.entry) == s.rows.end() &&
               (IsMissing(s, r.search, r.entry) || IsMissing(s, r.search, -1));
    case Kind::Miss:
        if (!searchInRange) {
            return false;
        }
        if (r.entry == -1) {
            // At the search in hand, or a result page still missing that was fetched again.
            return (r.search == s.searchIndex || (r.search < s.searchIndex && IsMissing(s, r.search, -1))) &&
                   r.piece.empty() && r.intro.empty() && r.shopId.empty();
        }
        if (!entryInRange) {
            return false;
        }
        // A miss at or past the crawl's point in the search in hand is always taken; Commit moves
        // entriesDone past it.
        if (r.search == s.searchIndex && r.entry >= s.entriesDone) {
            return true;
        }
        // A miss behind the crawl is a retried page failing again. It is allowed only where no row
        // exists and the page or its result page is still listed as missing.
        return Behind(s, r.search, r.entry) && FindRow(s, r.search, r.entry) == s.rows.end() &&
               (IsMissing(s, r.search, r.entry) || IsMissing(s, r.search, -1));
    case Kind::Found:
        // Found clears a listed missing page; entry -1 clears a result page.
        return searchInRange && (r.entry == -1 || entryInRange) && IsMissing(s, r.search, r.entry);
    case Kind::Done:
        // The pass over a search whose result page was missed has already moved on.
        return searchInRange && (r.search == s.searchIndex ||
                                 (r.search + 1 == s.searchIndex && s.entriesDone == 0 && IsMissing(s, r.search, -1)));
    // Needs at least one row held only in memory, and r.length equal to the header plus all rows.
    // With a header of 100 and rows of 40 and 60, r.length must be 200.
    case Kind::Merge: {
        std::uint64_t length = 0;
        return s.started && s.mergePending &&
               std::any_of(s.rows.begin(), s.rows.end(), [](const JournalRow& row) { return !row.inFile; }) &&
               MergedLength(s, length) && length == r.length;
    }
    case Kind::Workbook:
        // Written from the rows file as it stands, merged.
        return s.criteria.outputKind == OutputKind::Xlsx && s.started && !s.mergePending && r.length > 0 &&
               r.length <= kMaxLength;
    case Kind::Placed:
        // The workbook journaled last replaced the output.
        return !s.workbooksUnplaced.empty() && s.workbooksUnplaced.back().length == r.length &&
               s.workbooksUnplaced.back().crc == r.crc;
    }
    return false;
}

// Applies a record that passed Check.
void Commit(ResumeState& s, JournalRecord&& r) {
    // Kinds that return here leave shopIds alone. Row, Aside and Miss break instead, so the
    // record's shop id is kept at the end.
    switch (r.kind) {
    case Kind::Start:
        s.started = true;
        // Before any row the file is the header alone, so csvLength starts at the header's length.
        s.headerLength = r.length;
        s.headerCrc = r.crc;
        s.csvLength = r.length;
        return;
    case Kind::Search:
        s.searchPaths.emplace_back(r.search, std::move(r.path));
        return;
    case Kind::Row:
        // A Row is appended to the output file itself (inFile true), so only its length and crc
        // are kept, not its bytes.
        s.rows.push_back({r.search, r.entry, r.length, r.crc, true, {}});
        s.csvLength += r.length;
        // A row at entry 7 sets entriesDone to 8, so the next Row must be at entry 8 or later.
        s.entriesDone = r.entry + 1;
        break;
    case Kind::Aside: {
        // The page fetched again is no longer missing, so its own entry goes. A missing result
        // page for the same search stays listed.
        const auto missed = MissedAt(s.missed, r.search, r.entry);
        if (missed != s.missed.end() && missed->search == r.search && missed->entry == r.entry) {
            s.missed.erase(missed);
        }
        const auto at = std::lower_bound(s.rows.begin(), s.rows.end(), std::pair{r.search, r.entry},
                                         [](const JournalRow& row, const std::pair<int, int>& place) {
                                             return Before(row.search, row.entry, place.first, place.second);
                                         });
        // The bytes stay in memory, with inFile false, at their sorted place until a Merge writes
        // them out. mergePending blocks Workbook records until then.
        s.rows.insert(at, JournalRow{r.search, r.entry, r.length, r.crc, false, std::move(r.row)});
        s.mergePending = true;
        break;
    }
    case Kind::Miss: {
        // A missed result page ends the search in hand: the crawl moves to the next search at
        // entry 0.
        if (r.entry == -1 && r.search == s.searchIndex) {
            s.searchIndex = r.search + 1;
            s.entriesDone = 0;
        } else if (r.search == s.searchIndex && r.entry >= s.entriesDone) {
            s.entriesDone = r.entry + 1;
        }
        // shopId is copied, not moved, because the end of Commit moves it into shopIds.
        MissedPage page{r.search, r.entry, std::move(r.piece), std::move(r.intro), r.shopId};
        // A second miss for the same place replaces the first, so missed holds each place once and
        // stays sorted.
        const auto at = MissedAt(s.missed, r.search, r.entry);
        if (at != s.missed.end() && at->search == r.search && at->entry == r.entry) {
            *at = std::move(page);
        } else {
            s.missed.insert(at, std::move(page));
        }
        break;
    }
    case Kind::Found:
        // Check made sure the page is listed, so the iterator found points at that page itself.
        s.missed.erase(MissedAt(s.missed, r.search, r.entry));
        return;
    case Kind::Done:
        // A Done for the previous search, which Check allows after that search's result page was
        // missed, changes nothing here.
        if (r.search == s.searchIndex) {
            s.searchIndex = r.search + 1;
            s.entriesDone = 0;
        }
        return;
    case Kind::Merge:
        for (JournalRow& row : s.rows) {
            row.inFile = true;
            // The row is in the file now: its copy's memory goes.
            const std::string merged = std::move(row.bytes);
            row.bytes = std::string();
        }
        // The file now holds every row, so its length is the one the record carries.
        s.csvLength = r.length;
        s.mergePending = false;
        return;
    case Kind::Workbook:
        // Several workbooks may be written before one is placed. Each one is remembered so that
        // WorkbookMatches accepts any of them.
        s.workbooksUnplaced.push_back(WorkbookFile{r.length, r.crc});
        return;
    case Kind::Placed:
        s.workbookPlaced = WorkbookFile{r.length, r.crc};
        s.workbooksUnplaced.clear();
        return;
    }
    // Only Row, Aside and Miss reach this point.
    if (!r.shopId.empty()) {
        s.shopIds.push_back(std::move(r.shopId));
    }
}

// Checks that the output begins with the header and then each in-file row, in order, each matching
// its crc. A size below csvLength fails at once, and bytes past the last row are not looked at.
// Unreadable means a read failed and is kept apart from No.
Match FileMatches(int fd, std::uint64_t size, const ResumeState& s, std::uint64_t wholeLength, std::uint32_t wholeCrc) {
    if (size < s.csvLength) {
        return Match::No;
    }
    std::string bytes;
    std::uint64_t offset = 0;
    std::uint32_t whole = 0;
    auto piece = [&](std::uint64_t length, std::uint32_t crc) {
        if (!ReadAt(fd, offset, length, bytes)) {
            return Match::Unreadable;
        }
        const std::uint32_t got = Crc32c(bytes);
        if (got != crc) {
            return Match::No;
        }
        // Only pieces ending within wholeLength enter the running crc. With a header of 100, rows
        // of 40 and 60 and a wholeLength of 150, the crc covers the header and the first row.
        if (offset + length <= wholeLength) {
            whole = Crc32c(bytes, whole);
        }
        offset += length;
        return Match::Yes;
    };
    if (const Match header = piece(s.headerLength, s.headerCrc); header != Match::Yes) {
        return header;
    }
    for (const JournalRow& row : s.rows) {
        // Aside rows not merged yet are not in the file. Skipping them keeps offset on the file's
        // own layout.
        if (!row.inFile) {
            continue;
        }
        if (const Match match = piece(row.length, row.crc); match != Match::Yes) {
            return match;
        }
    }
    // A wholeLength of zero skips the whole-file comparison.
    if (wholeLength > 0 && whole != wholeCrc) {
        return Match::No;
    }
    return Match::Yes;
}

// When no workbook has been placed, nothing is checked. Otherwise the file's crc, read in pieces,
// must match, together with its length, the placed workbook or any journaled one not yet placed.
Match WorkbookMatches(int fd, std::uint64_t size, const ResumeState& s) {
    if (!s.workbookPlaced) {
        return Match::Yes;
    }
    std::uint32_t crc = 0;
    std::string bytes;
    for (std::uint64_t offset = 0; offset < size;) {
        // Reads at most 1 MiB at a time; the last piece is the remainder.
        const std::uint64_t piece = std::min<std::uint64_t>(size - offset, std::uint64_t{1} << 20);
        if (!ReadAt(fd, offset, piece, bytes)) {
            return Match::Unreadable;
        }
        crc = Crc32c(bytes, crc);
        offset += piece;
    }
    const auto is = [&](const WorkbookFile& book) { return book.length == size && book.crc == crc; };
    return (s.workbookPlaced && is(*s.workbookPlaced)) ||
                   std::any_of(s.workbooksUnplaced.begin(), s.workbooksUnplaced.end(), is)
               ? Match::Yes
               : Match::No;
}

// Writes the merged file to fd in s.rows order. Header and in-file rows are copied from output
// after each one's crc checks; in-memory rows come from their bytes, so an Aside row lands between
// file rows. length and crc describe what was written.
Match WriteMerged(int output, std::uint64_t size, const ResumeState& s, int fd, std::uint64_t& length,
                  std::uint32_t& crc) {
    std::string buffer;
    std::string bytes;
    std::uint64_t offset = 0;
    length = 0;
    crc = 0;
    // Output is buffered until it reaches 1 MiB. A failed write comes back as Unreadable.
    auto take = [&](std::string_view piece) {
        length += piece.size();
        crc = Crc32c(piece, crc);
        buffer += piece;
        if (buffer.size() < (std::size_t{1} << 20)) {
            return true;
        }
        const bool written = WriteAll(fd, buffer);
        buffer.clear();
        return written;
    };
    auto fromOutput = [&](std::uint64_t pieceLength, std::uint32_t pieceCrc) {
        // The output is shorter than the journal says.
        if (offset + pieceLength > size) {
            return Match::No;
        }
        if (!ReadAt(output, offset, pieceLength, bytes)) {
            return Match::Unreadable;
        }
        if (Crc32c(bytes) != pieceCrc) {
            return Match::No;
        }
        offset += pieceLength;
        return take(bytes) ? Match::Yes : Match::Unreadable;
    };
    Match match = fromOutput(s.headerLength, s.headerCrc);
    // Stops at the first piece that is not Yes.
    for (std::size_t i = 0; match == Match::Yes && i < s.rows.size(); ++i) {
        const JournalRow& row = s.rows[i];
        match = row.inFile ? fromOutput(row.length, row.crc) : take(row.bytes) ? Match::Yes : Match::Unreadable;
    }
    // Flushes the remainder below 1 MiB, but only when every piece succeeded.
    if (match == Match::Yes && !WriteAll(fd, buffer)) {
        return Match::Unreadable;
    }
    return match;
}

} // namespace zbg::journal_detail
