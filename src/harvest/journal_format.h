#pragma once

// The journal's pieces shared by its reader, its writer and its format: the record of a line, the
// line format and the run's picture checked and applied record by record. Only journal*.cpp use it.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "common/cp932.h"
#include "common/page_text.h"
#include "common/posix_io.h"
#include "harvest/journal.h"

namespace zbg {

// One progress record of the journal, as written and as read.
struct JournalRecord {
    enum class Kind { Start, Search, Row, Aside, Miss, Found, Done, Merge, Workbook, Placed };
    Kind kind = Kind::Start;
    int search = 0;
    int entry = 0;
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    std::string path; // the search path
    std::string row;  // the row of an aside record, as the file holds it
    PageText piece;
    PageText intro;
    std::string shopId;
};

namespace journal_detail {

using Kind = JournalRecord::Kind;

constexpr std::string_view kMagic = "zbgrun";
// The criteria fields in the order they are written; a journal naming others is refused.
constexpr std::string_view kShape =
    "site area-box prefecture area all-areas all-genres skip-duplicates keyword genre-selection node kind start-time";

// Bounds of the journal's numbers: far beyond any real run, far below any overflow.
constexpr int kMaxIndex = 100000;                            // area box item, area item, entry on a page
constexpr std::uint64_t kMaxLength = std::uint64_t{1} << 40; // any length of CSV bytes
constexpr std::uint64_t kMaxJournal = std::uint64_t{1} << 30;

// --- The line format (journal_format.cpp)

std::string Hex8(std::uint32_t value);
// Exactly eight lowercase hex digits.
bool ParseHex8(std::string_view text, std::uint32_t& value);
// An address piece, a path or a number list: the site's bytes (CP932 where not ASCII), written as
// the text they are.
std::string EncodeBytes(std::string_view bytes);
bool DecodeBytes(std::string_view field, std::string& bytes);
// A name or the keyword (UTF-8), written as the CP932 the site gets of it: the journal's bytes are
// those of its CP932 form, so a character CP932 lacks is kept as the '?' it goes to the site as.
std::string EncodeText(std::string_view utf8);
bool DecodeText(std::string_view field, std::string& utf8);
std::vector<std::string_view> Fields(std::string_view line);
// Only the number's own spelling: no sign on zero, no leading zeros, nothing around it.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && std::to_string(value) == text;
}

bool ParseFlag(std::string_view text, bool& value);
std::string FormatRecord(const JournalRecord& r);
bool ParseRecord(const std::vector<std::string_view>& f, JournalRecord& r);

// --- The run's picture and the output file (journal_state.cpp)

// Exactly length bytes at offset; false when the file ends before or reading fails.
bool ReadAt(int fd, std::uint64_t offset, std::uint64_t length, std::string& bytes);
// Opens a file that must be a plain file, never through a link and never waiting on a FIFO.
// No descriptor comes back when it fails, errno saying why (EINVAL: not a plain file).
UniqueFd OpenPlainFile(const std::string& path, int flags, struct stat& info);
// Whether the record may follow the run the state tells; nothing is changed.
bool Check(const ResumeState& s, const JournalRecord& r);
// Applies a record that passed Check.
void Commit(ResumeState& s, JournalRecord&& r);
// Whether the file at fd holds the header and every in-file row of the state at their places; when
// wholeLength is given, also whether its first wholeLength bytes have the CRC wholeCrc.
enum class Match { Yes, No, Unreadable }; // Unreadable: a read or write failed
Match FileMatches(int fd, std::uint64_t size, const ResumeState& s, std::uint64_t wholeLength = 0,
                  std::uint32_t wholeCrc = 0);
// Whether the whole file at fd is one of the workbooks the state names (Yes while none is known to
// be in place).
Match WorkbookMatches(int fd, std::uint64_t size, const ResumeState& s);
// Writes the header and every row in their order to fd: those in the output read back and checked
// (No when one differs or the file ends before it), those aside from their bytes.
Match WriteMerged(int output, std::uint64_t size, const ResumeState& s, int fd, std::uint64_t& length,
                  std::uint32_t& crc);

} // namespace journal_detail

} // namespace zbg
