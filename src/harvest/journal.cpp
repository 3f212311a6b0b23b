#include "harvest/journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/messages.h"
#include "common/posix_io.h"
#include "common/text.h"

namespace zbg {

// One progress record of the journal, as written and as read.
struct JournalRecord {
    enum class Kind { Start, Search, Row, Aside, Miss, Found, Done, Merge };
    Kind kind = Kind::Start;
    int search = 0;
    int entry = 0;
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    std::string path; // the search path
    Cp932 row;        // the row of an aside record
    Cp932 piece;
    Cp932 intro;
    std::string shopId;
};

namespace {

using Kind = JournalRecord::Kind;

constexpr std::string_view kMagic = "zbgrun";
// The criteria fields in the order they are written; a journal naming others is refused.
constexpr std::string_view kShape =
    "site area-box prefecture area all-areas all-genres skip-duplicates keyword genre-selection node";

// Bounds of the journal's numbers: far beyond any real run, far below any overflow.
constexpr int kMaxIndex = 100000;                            // area box item, area item, entry on a page
constexpr std::uint64_t kMaxLength = std::uint64_t{1} << 40; // any length of CSV bytes
constexpr std::uint64_t kMaxJournal = std::uint64_t{1} << 30;

constexpr char kHex[] = "0123456789abcdef";

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        }
        table[i] = crc;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::string Hex8(std::uint32_t value) {
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kHex[value & 0x0F];
        value >>= 4;
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Exactly eight lowercase hex digits.
bool ParseHex8(std::string_view text, std::uint32_t& value) {
    if (text.size() != 8) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// A text value: "t:" and its UTF-8 with \\, \t, \n, \r and other control bytes escaped, or "x:" and
// the CP932 bytes in hex when they would not come back unchanged from UTF-8.
std::string EncodeValue(const Cp932& text) {
    const std::string utf8 = ToUtf8(text);
    if (ToCp932(utf8) != text) {
        std::string hex = "x:";
        for (const char c : text.bytes()) {
            const auto byte = static_cast<unsigned char>(c);
            hex += kHex[byte >> 4];
            hex += kHex[byte & 0x0F];
        }
        return hex;
    }
    std::string escaped = "t:";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// An address piece, a path or a number list: the site's bytes (CP932 where not ASCII), written as
// the text they are.
std::string EncodeBytes(std::string_view bytes) {
    return EncodeValue(Cp932::FromBytes(std::string(bytes)));
}

bool HexByte(std::string_view text, std::size_t at, char& byte) {
    if (at + 1 >= text.size()) {
        return false;
    }
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) {
        return false;
    }
    byte = static_cast<char>((high << 4) | low);
    return true;
}

bool DecodeValue(std::string_view field, Cp932& value) {
    value = Cp932();
    if (field.starts_with("x:")) {
        const std::string_view hex = field.substr(2);
        if (hex.size() % 2 != 0) {
            return false;
        }
        std::string bytes;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            char byte = 0;
            if (!HexByte(hex, i, byte)) {
                return false;
            }
            bytes += byte;
        }
        // Bytes the journal kept as they were.
        value = Cp932::FromBytes(std::move(bytes));
        return true;
    }
    if (!field.starts_with("t:")) {
        return false;
    }
    std::string utf8;
    const std::string_view text = field.substr(2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            utf8 += text[i];
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\':
            utf8 += '\\';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        case 'x': {
            char byte = 0;
            if (!HexByte(text, i + 1, byte)) {
                return false;
            }
            utf8 += byte;
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    value = ToCp932(utf8);
    return true;
}

bool DecodeBytes(std::string_view field, std::string& bytes) {
    Cp932 text;
    if (!DecodeValue(field, text)) {
        bytes.clear();
        return false;
    }
    bytes = std::move(text).takeBytes();
    return true;
}

// A name or the keyword (UTF-8), written as the CP932 the site gets of it: the journal's bytes are
// those of its CP932 form, so a character CP932 lacks is kept as the '?' it goes to the site as.
std::string EncodeText(std::string_view utf8) {
    return EncodeValue(ToCp932(utf8));
}

bool DecodeText(std::string_view field, std::string& utf8) {
    Cp932 text;
    if (!DecodeValue(field, text)) {
        return false;
    }
    utf8 = ToUtf8(text);
    return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Only the number's own spelling: no sign on zero, no leading zeros, nothing around it.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && std::to_string(value) == text;
}

bool ParseFlag(std::string_view text, bool& value) {
    if (text != "0" && text != "1") {
        return false;
    }
    value = text == "1";
    return true;
}

// Exactly length bytes at offset; false when the file ends before or reading fails.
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
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.Reset();
        errno = EINVAL;
    }
    return file;
}

// The journal could not be made at path.
Failure NotCreated(const std::string& path) {
    return Failure(ErrorKind::LocalFile, std::string(messages::kJournalNotCreated) + path);
}

// A record could not be written, or does not fit the run: the user hears of the run's write failure.
Failure WriteFailed() {
    return Failure(ErrorKind::LocalFile, std::string(messages::kOutputNotWritten));
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder entry of a new or renamed file reaches the disk too.
bool SyncFolderOf(const std::string& path) {
    const UniqueFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Get() >= 0 && ::fsync(folder.Get()) == 0;
}

std::string FormatRecord(const JournalRecord& r) {
    const std::string s = std::to_string(r.search);
    const std::string e = std::to_string(r.entry);
    switch (r.kind) {
    case Kind::Start:
        return "start\t" + std::to_string(r.length) + "\t" + Hex8(r.crc);
    case Kind::Search:
        return "search\t" + s + "\t" + EncodeBytes(r.path);
    case Kind::Row:
        return "row\t" + s + "\t" + e + "\t" + std::to_string(r.length) + "\t" + Hex8(r.crc) + "\t" +
               EncodeBytes(r.shopId);
    case Kind::Aside:
        return "aside\t" + s + "\t" + e + "\t" + EncodeValue(r.row) + "\t" + EncodeBytes(r.shopId);
    case Kind::Miss:
        return "miss\t" + s + "\t" + e + "\t" + EncodeValue(r.piece) + "\t" + EncodeValue(r.intro) + "\t" +
               EncodeBytes(r.shopId);
    case Kind::Found:
        return "found\t" + s + "\t" + e;
    case Kind::Done:
        return "done\t" + s;
    case Kind::Merge:
        return "merge\t" + std::to_string(r.length) + "\t" + Hex8(r.crc);
    }
    return {};
}

bool ParseRecord(const std::vector<std::string_view>& f, JournalRecord& r) {
    const std::string_view key = f[0];
    if (key == "start" && f.size() == 3) {
        r.kind = Kind::Start;
        return ParseNumber(f[1], r.length) && ParseHex8(f[2], r.crc);
    }
    if (key == "search" && f.size() == 3) {
        r.kind = Kind::Search;
        return ParseNumber(f[1], r.search) && DecodeBytes(f[2], r.path);
    }
    if (key == "row" && f.size() == 6) {
        r.kind = Kind::Row;
        return ParseNumber(f[1], r.search) && ParseNumber(f[2], r.entry) && ParseNumber(f[3], r.length) &&
               ParseHex8(f[4], r.crc) && DecodeBytes(f[5], r.shopId);
    }
    if (key == "aside" && f.size() == 5) {
        r.kind = Kind::Aside;
        if (!ParseNumber(f[1], r.search) || !ParseNumber(f[2], r.entry) || !DecodeValue(f[3], r.row) ||
            !DecodeBytes(f[4], r.shopId)) {
            return false;
        }
        r.length = r.row.size();
        r.crc = Crc32c(r.row.bytes());
        return true;
    }
    if (key == "miss" && f.size() == 6) {
        r.kind = Kind::Miss;
        return ParseNumber(f[1], r.search) && ParseNumber(f[2], r.entry) && DecodeValue(f[3], r.piece) &&
               DecodeValue(f[4], r.intro) && DecodeBytes(f[5], r.shopId);
    }
    if (key == "found" && f.size() == 3) {
        r.kind = Kind::Found;
        return ParseNumber(f[1], r.search) && ParseNumber(f[2], r.entry);
    }
    if (key == "done" && f.size() == 2) {
        r.kind = Kind::Done;
        return ParseNumber(f[1], r.search);
    }
    if (key == "merge" && f.size() == 3) {
        r.kind = Kind::Merge;
        return ParseNumber(f[1], r.length) && ParseHex8(f[2], r.crc);
    }
    return false;
}

// (search, entry) order; a result page (entry -1) comes before its shops.
bool Before(int search, int entry, int otherSearch, int otherEntry) {
    return search != otherSearch ? search < otherSearch : entry < otherEntry;
}

std::vector<JournalRow>::const_iterator FindRow(const ResumeState& s, int search, int entry) {
    const auto at = std::lower_bound(s.rows.begin(), s.rows.end(), std::pair{search, entry},
                                     [](const JournalRow& row, const std::pair<int, int>& place) {
                                         return Before(row.search, row.entry, place.first, place.second);
                                     });
    return at != s.rows.end() && at->search == search && at->entry == entry ? at : s.rows.end();
}

std::vector<MissedPage>::iterator MissedAt(std::vector<MissedPage>& missed, int search, int entry) {
    return std::lower_bound(missed.begin(), missed.end(), std::pair{search, entry},
                            [](const MissedPage& page, const std::pair<int, int>& place) {
                                return Before(page.search, page.entry, place.first, place.second);
                            });
}

bool IsMissing(const ResumeState& s, int search, int entry) {
    return std::any_of(s.missed.begin(), s.missed.end(),
                       [&](const MissedPage& page) { return page.search == search && page.entry == entry; });
}

// The place lies before the point the crawl has reached.
bool Behind(const ResumeState& s, int search, int entry) {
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

// Whether the record may follow the run the state tells; nothing is changed.
bool Check(const ResumeState& s, const JournalRecord& r) {
    const bool searchInRange = r.search >= 0 && r.search < s.searchCount;
    const bool entryInRange = r.entry >= 0 && r.entry <= kMaxIndex;
    switch (r.kind) {
    case Kind::Start:
        return !s.started && r.length > 0 && r.length <= kMaxLength;
    case Kind::Search:
        return searchInRange && r.search == s.searchIndex &&
               std::all_of(s.searchPaths.begin(), s.searchPaths.end(), [&](const auto& journaled) {
                   return journaled.first != r.search || journaled.second == r.path;
               });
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
        if (r.search == s.searchIndex && r.entry >= s.entriesDone) {
            return true;
        }
        return Behind(s, r.search, r.entry) && FindRow(s, r.search, r.entry) == s.rows.end() &&
               (IsMissing(s, r.search, r.entry) || IsMissing(s, r.search, -1));
    case Kind::Found:
        return searchInRange && (r.entry == -1 || entryInRange) && IsMissing(s, r.search, r.entry);
    case Kind::Done:
        // The pass over a search whose result page was missed has already moved on.
        return searchInRange && (r.search == s.searchIndex ||
                                 (r.search + 1 == s.searchIndex && s.entriesDone == 0 && IsMissing(s, r.search, -1)));
    case Kind::Merge: {
        std::uint64_t length = 0;
        return s.started && s.mergePending &&
               std::any_of(s.rows.begin(), s.rows.end(), [](const JournalRow& row) { return !row.inFile; }) &&
               MergedLength(s, length) && length == r.length;
    }
    }
    return false;
}

// Applies a record that passed Check.
void Commit(ResumeState& s, JournalRecord&& r) {
    switch (r.kind) {
    case Kind::Start:
        s.started = true;
        s.headerLength = r.length;
        s.headerCrc = r.crc;
        s.csvLength = r.length;
        return;
    case Kind::Search:
        s.searchPaths.emplace_back(r.search, std::move(r.path));
        return;
    case Kind::Row:
        s.rows.push_back({r.search, r.entry, r.length, r.crc, true, {}});
        s.csvLength += r.length;
        s.entriesDone = r.entry + 1;
        break;
    case Kind::Aside: {
        const auto missed = MissedAt(s.missed, r.search, r.entry);
        if (missed != s.missed.end() && missed->search == r.search && missed->entry == r.entry) {
            s.missed.erase(missed);
        }
        const auto at = std::lower_bound(s.rows.begin(), s.rows.end(), std::pair{r.search, r.entry},
                                         [](const JournalRow& row, const std::pair<int, int>& place) {
                                             return Before(row.search, row.entry, place.first, place.second);
                                         });
        s.rows.insert(at, JournalRow{r.search, r.entry, r.length, r.crc, false, std::move(r.row).takeBytes()});
        s.mergePending = true;
        break;
    }
    case Kind::Miss: {
        if (r.entry == -1 && r.search == s.searchIndex) {
            s.searchIndex = r.search + 1;
            s.entriesDone = 0;
        } else if (r.search == s.searchIndex && r.entry >= s.entriesDone) {
            s.entriesDone = r.entry + 1;
        }
        MissedPage page{r.search, r.entry, std::move(r.piece), std::move(r.intro), r.shopId};
        const auto at = MissedAt(s.missed, r.search, r.entry);
        if (at != s.missed.end() && at->search == r.search && at->entry == r.entry) {
            *at = std::move(page);
        } else {
            s.missed.insert(at, std::move(page));
        }
        break;
    }
    case Kind::Found:
        s.missed.erase(MissedAt(s.missed, r.search, r.entry));
        return;
    case Kind::Done:
        if (r.search == s.searchIndex) {
            s.searchIndex = r.search + 1;
            s.entriesDone = 0;
        }
        return;
    case Kind::Merge:
        for (JournalRow& row : s.rows) {
            row.inFile = true;
            std::string().swap(row.bytes);
        }
        s.csvLength = r.length;
        s.mergePending = false;
        return;
    }
    if (!r.shopId.empty()) {
        s.shopIds.push_back(std::move(r.shopId));
    }
}

// Whether the file at fd holds the header and every in-file row of the state at their places; when
// wholeLength is given, also whether its first wholeLength bytes have the CRC wholeCrc.
enum class Match { Yes, No, Unreadable }; // Unreadable: a read or write failed
Match FileMatches(int fd, std::uint64_t size, const ResumeState& s, std::uint64_t wholeLength = 0,
                  std::uint32_t wholeCrc = 0) {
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
        if (!row.inFile) {
            continue;
        }
        if (const Match match = piece(row.length, row.crc); match != Match::Yes) {
            return match;
        }
    }
    if (wholeLength > 0 && whole != wholeCrc) {
        return Match::No;
    }
    return Match::Yes;
}

// Writes the header and every row in their order to fd: those in the output read back and checked
// (No when one differs or the file ends before it), those aside from their bytes.
Match WriteMerged(int output, std::uint64_t size, const ResumeState& s, int fd, std::uint64_t& length,
                  std::uint32_t& crc) {
    std::string buffer;
    std::string bytes;
    std::uint64_t offset = 0;
    length = 0;
    crc = 0;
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
    for (std::size_t i = 0; match == Match::Yes && i < s.rows.size(); ++i) {
        const JournalRow& row = s.rows[i];
        match = row.inFile ? fromOutput(row.length, row.crc) : take(row.bytes) ? Match::Yes : Match::Unreadable;
    }
    if (match == Match::Yes && !WriteAll(fd, buffer)) {
        return Match::Unreadable;
    }
    return match;
}

// Reading one journal: the criteria part up to "begin", then the progress records.
class JournalReader {
public:
    JournalReader(const std::string& outputPath, std::string& problem)
        : outputPath_(outputPath), path_(JournalPath(outputPath)), problem_(problem) {}

    std::optional<ResumeState> Read() {
        std::string bytes;
        if (!ReadJournal(bytes)) {
            return std::nullopt;
        }
        // A record cut by a kill has no line end; what comes before it stands.
        const std::size_t whole = bytes.rfind('\n');
        state_.journalLength = whole == std::string::npos ? 0 : whole + 1;
        std::vector<std::string_view> lines;
        const std::string_view text(bytes.data(), state_.journalLength);
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (lines.empty()) {
            return Refuse("取得の記録ではありません: " + path_);
        }
        const std::vector<std::string_view> first = Fields(lines[0]);
        if (first.size() < 2 || first[0] != kMagic) {
            return Refuse("取得の記録ではありません: " + path_);
        }
        if (first[1].empty() || first[1].size() > 9 ||
            !std::all_of(first[1].begin(), first[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return Refuse("取得の記録ではありません: " + path_);
        }
        if (first[1] != std::to_string(kJournalVersion)) {
            return Refuse("取得の記録の版が違います (版 " + std::string(first[1]) + "): " + path_);
        }
        // Every line vouches for itself and for every line before it.
        std::vector<std::string_view> records;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t tab = lines[i].rfind('\t');
            std::uint32_t chain = 0;
            if (tab == std::string_view::npos || !ParseHex8(lines[i].substr(tab + 1), chain) ||
                Crc32c(lines[i].substr(0, tab), state_.chain) != chain) {
                return Damaged(i);
            }
            state_.chain = chain;
            records.push_back(lines[i].substr(0, tab));
        }
        if (Fields(records[0]).size() != 2) {
            return Damaged(0);
        }
        if (records.size() < 2 || Fields(records[1]).size() != 2 || Fields(records[1])[0] != "shape" ||
            Fields(records[1])[1] != kShape) {
            return Refuse("取得の記録の条件の形式が違います: " + path_);
        }
        std::size_t i = 2;
        for (; i < records.size() && records[i] != "begin"; ++i) {
            if (!ReadCriteriaLine(Fields(records[i]))) {
                return Damaged(i);
            }
        }
        if (i == records.size()) {
            return Refuse("取得の記録が途中で切れています: " + path_);
        }
        if (!CriteriaComplete()) {
            return Damaged(i);
        }
        for (++i; i < records.size(); ++i) {
            JournalRecord record;
            if (!ParseRecord(Fields(records[i]), record) || !Check(state_, record)) {
                return Damaged(i);
            }
            lastIsMerge_ = record.kind == Kind::Merge;
            if (lastIsMerge_) {
                beforeMerge_ = state_;
                mergeLength_ = record.length;
                mergeCrc_ = record.crc;
            }
            Commit(state_, std::move(record));
        }
        state_.criteria.outputPath = outputPath_;
        if (state_.started && !CheckOutput()) {
            return std::nullopt;
        }
        return std::move(state_);
    }

private:
    std::optional<ResumeState> Refuse(std::string message) {
        problem_ = std::move(message);
        return std::nullopt;
    }
    std::optional<ResumeState> Damaged(std::size_t line) {
        return Refuse("取得の記録が壊れています (" + std::to_string(line + 1) + "行目): " + path_);
    }

    bool ReadJournal(std::string& bytes) {
        struct stat info {};
        const UniqueFd file(OpenPlainFile(path_, O_RDONLY, info));
        if (file.Get() < 0) {
            Refuse(errno == ENOENT ? "続きから再開できる取得の記録がありません: " + path_
                                   : "取得の記録を読めません: " + path_);
            return false;
        }
        if (static_cast<std::uint64_t>(info.st_size) > kMaxJournal ||
            !ReadAt(file.Get(), 0, static_cast<std::uint64_t>(info.st_size), bytes)) {
            Refuse("取得の記録を読めません: " + path_);
            return false;
        }
        return true;
    }

    // The output still holds what the journal vouches for; or, when the last record is a merge whose
    // file never replaced the output, what it held before that merge.
    bool CheckOutput() {
        struct stat info {};
        const UniqueFd file(OpenPlainFile(outputPath_, O_RDONLY, info));
        if (file.Get() < 0) {
            Refuse(errno == ENOENT                     ? std::string(messages::kOutputChanged)
                   : errno == EINVAL || errno == ELOOP ? "出力ファイルが通常のファイルではありません: " + outputPath_
                                                       : "出力ファイルを読めません: " + outputPath_);
            return false;
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        Match match = FileMatches(file.Get(), size, state_, lastIsMerge_ ? mergeLength_ : 0, mergeCrc_);
        if (match == Match::No && lastIsMerge_ && FileMatches(file.Get(), size, beforeMerge_) == Match::Yes) {
            beforeMerge_.journalLength = state_.journalLength;
            beforeMerge_.chain = state_.chain;
            beforeMerge_.criteria.outputPath = outputPath_;
            state_ = std::move(beforeMerge_);
            state_.mergePending = true;
            match = Match::Yes;
        }
        if (match == Match::Unreadable) {
            Refuse("出力ファイルを読めません: " + outputPath_);
            return false;
        }
        if (match == Match::No) {
            Refuse(std::string(messages::kOutputChanged));
            return false;
        }
        return true;
    }

    bool ReadCriteriaLine(const std::vector<std::string_view>& f) {
        CrawlCriteria& c = state_.criteria;
        const std::string_view key = f[0];
        if (key == "site" && f.size() == 2 && Once(key)) {
            return DecodeBytes(f[1], state_.baseUrl) && !state_.baseUrl.empty();
        }
        if (key == "area-box" && f.size() == 2 && Once(key)) {
            return ParseNumber(f[1], c.areaBoxIndex) && c.areaBoxIndex >= 0 && c.areaBoxIndex <= kMaxIndex;
        }
        if (key == "prefecture" && f.size() == 2 && Once(key)) {
            return DecodeText(f[1], c.prefectureName);
        }
        if (key == "area" && f.size() == 3) {
            AreaEntry area;
            if (!ParseNumber(f[1], area.index) || area.index < 0 || area.index > kMaxIndex ||
                !DecodeText(f[2], area.caption)) {
                return false;
            }
            c.checkedAreas.push_back(std::move(area));
            return true;
        }
        if (key == "all-areas" && f.size() == 2 && Once(key)) {
            return ParseFlag(f[1], c.allAreas);
        }
        if (key == "all-genres" && f.size() == 2 && Once(key)) {
            return ParseFlag(f[1], c.allGenres);
        }
        if (key == "skip-duplicates" && f.size() == 2 && Once(key)) {
            return ParseFlag(f[1], c.skipDuplicates);
        }
        if (key == "keyword" && f.size() == 2 && Once(key)) {
            return DecodeText(f[1], c.keyword);
        }
        if (key == "genre-selection" && f.size() == 2 && Once(key)) {
            std::string selection;
            return DecodeBytes(f[1], selection) && ParseGenreSelection(selection, c.genreSelection);
        }
        if (key == "node" && f.size() == 3) {
            GenreNode node;
            if (!DecodeBytes(f[1], node.dishId) || !DecodeText(f[2], node.caption)) {
                return false;
            }
            c.nodes.push_back(std::move(node));
            return true;
        }
        if (key == "searches" && f.size() == 2 && Once(key)) {
            return ParseNumber(f[1], state_.searchCount) && state_.searchCount >= 0;
        }
        if (key == "plan" && f.size() == 4) {
            int index = 0;
            if (!ParseNumber(f[1], index) || index != static_cast<int>(plan_.size())) {
                return false;
            }
            plan_.emplace_back(std::string(f[2]) + "\t" + std::string(f[3]));
            return true;
        }
        return false;
    }

    // Single fields appear once.
    bool Once(std::string_view key) {
        seen_.emplace_back(key);
        return Count(key) == 1;
    }
    std::size_t Count(std::string_view key) const {
        std::size_t n = 0;
        for (const std::string& k : seen_) {
            n += k == key ? 1 : 0;
        }
        return n;
    }

    // Every single field is there, every genre is a journaled node, and the searches are those the
    // criteria give.
    bool CriteriaComplete() const {
        for (const std::string_view key : {"site", "area-box", "prefecture", "all-areas", "all-genres",
                                           "skip-duplicates", "keyword", "genre-selection", "searches"}) {
            if (Count(key) != 1) {
                return false;
            }
        }
        const CrawlCriteria& c = state_.criteria;
        for (const int node : c.genreSelection) {
            if (node < 0 || static_cast<std::size_t>(node) >= c.nodes.size()) {
                return false;
            }
        }
        std::vector<int> areas;
        std::vector<int> genres;
        BuildSearchLists(c, areas, genres);
        // Counted before the list is built, so that no journal makes it huge.
        if (static_cast<std::size_t>(state_.searchCount) != plan_.size() ||
            (!areas.empty() && genres.size() > plan_.size() / areas.size()) ||
            areas.size() * genres.size() != plan_.size()) {
            return false;
        }
        std::size_t index = 0;
        for (const int area : areas) {
            for (const int genre : genres) {
                if (plan_[index++] != std::to_string(area) + "\t" + std::to_string(genre)) {
                    return false;
                }
            }
        }
        return true;
    }

    const std::string& outputPath_;
    const std::string path_;
    std::string& problem_;
    ResumeState state_;
    std::vector<std::string> seen_;
    std::vector<std::string> plan_;
    // The last record is a merge: the state before it, and the file it vouches for.
    bool lastIsMerge_ = false;
    ResumeState beforeMerge_;
    std::uint64_t mergeLength_ = 0;
    std::uint32_t mergeCrc_ = 0;
};

} // namespace

std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc) {
    crc = ~crc;
    for (const char c : bytes) {
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::string JournalPath(const std::string& outputPath) {
    return outputPath + ".zbgrun";
}

std::string MergeTempPath(const std::string& outputPath) {
    return outputPath + ".zbgmerge";
}

bool RemoveJournal(const std::string& outputPath) {
    return ::unlink(JournalPath(outputPath).c_str()) == 0 || errno == ENOENT;
}

void BuildSearchLists(const CrawlCriteria& criteria, std::vector<int>& areas, std::vector<int>& genres) {
    areas.clear();
    for (const AreaEntry& area : criteria.checkedAreas) {
        areas.push_back(area.index);
    }
    genres = criteria.allGenres ? std::vector<int>{-1} : criteria.genreSelection;
}

std::string GenreSelectionText(const std::vector<int>& selection) {
    std::string text;
    for (const int node : selection) {
        text += std::to_string(node) + ",";
    }
    return text;
}

bool ParseGenreSelection(std::string_view text, std::vector<int>& selection) {
    std::vector<std::string> pieces;
    SplitText(text, ",", pieces);
    selection.clear();
    for (const std::string& piece : pieces) {
        int node = 0;
        if (!ParseNumber(piece, node)) {
            return false;
        }
        selection.push_back(node);
    }
    return true;
}

Result<ResumeState> LoadJournal(const std::string& outputPath) {
    std::string problem;
    std::optional<ResumeState> state = JournalReader(outputPath, problem).Read();
    if (!state) {
        return Failure(ErrorKind::JournalRefused, std::move(problem));
    }
    return std::move(*state);
}

JournalWriter::~JournalWriter() {
    Close();
}

void JournalWriter::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<void> JournalWriter::Create(const std::string& outputPath, const CrawlCriteria& criteria,
                                   const std::string& baseUrl) {
    Close();
    const std::string path = JournalPath(outputPath);
    // Never through a link, never over anything already there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return NotCreated(path);
    }
    state_ = ResumeState{};
    state_.criteria = criteria;
    state_.criteria.outputPath = outputPath;
    state_.baseUrl = baseUrl;
    outputPath_ = outputPath;
    mergeOnRecord_ = false;

    auto flag = [](bool value) { return value ? "1" : "0"; };
    std::vector<std::string> head;
    head.push_back(std::string(kMagic) + "\t" + std::to_string(kJournalVersion));
    head.push_back("shape\t" + std::string(kShape));
    head.push_back("site\t" + EncodeBytes(baseUrl));
    head.push_back("area-box\t" + std::to_string(criteria.areaBoxIndex));
    head.push_back("prefecture\t" + EncodeText(criteria.prefectureName));
    for (const AreaEntry& area : criteria.checkedAreas) {
        head.push_back("area\t" + std::to_string(area.index) + "\t" + EncodeText(area.caption));
    }
    head.push_back(std::string("all-areas\t") + flag(criteria.allAreas));
    head.push_back(std::string("all-genres\t") + flag(criteria.allGenres));
    head.push_back(std::string("skip-duplicates\t") + flag(criteria.skipDuplicates));
    head.push_back("keyword\t" + EncodeText(criteria.keyword));
    head.push_back("genre-selection\t" + EncodeBytes(GenreSelectionText(criteria.genreSelection)));
    for (const GenreNode& node : criteria.nodes) {
        head.push_back("node\t" + EncodeBytes(node.dishId) + "\t" + EncodeText(node.caption));
    }
    std::vector<int> areas;
    std::vector<int> genres;
    BuildSearchLists(criteria, areas, genres);
    state_.searchCount = static_cast<int>(areas.size() * genres.size());
    head.push_back("searches\t" + std::to_string(state_.searchCount));
    std::size_t index = 0;
    for (const int area : areas) {
        for (const int genre : genres) {
            head.push_back("plan\t" + std::to_string(index++) + "\t" + std::to_string(area) + "\t" +
                           std::to_string(genre));
        }
    }
    head.push_back("begin");

    std::string text;
    for (const std::string& line : head) {
        state_.chain = Crc32c(line, state_.chain);
        text += line + "\t" + Hex8(state_.chain) + "\n";
    }
    fd_ = fd;
    if (!WriteAll(fd_, text) || ::fdatasync(fd_) != 0 || !SyncFolderOf(path)) {
        // Made by this call, so removed by it.
        Close();
        ::unlink(path.c_str());
        return NotCreated(path);
    }
    state_.journalLength = text.size();
    return Ok();
}

Result<void> JournalWriter::Reopen(const std::string& outputPath, ResumeState state) {
    Close();
    const std::string path = JournalPath(outputPath);
    struct stat info {};
    UniqueFd file = OpenPlainFile(path, O_RDWR | O_APPEND, info);
    if (!file.Valid()) {
        return WriteFailed();
    }
    fd_ = file.Release();
    // The journal must still be the one the state was read from, up to its last whole record.
    std::string bytes;
    if (static_cast<std::uint64_t>(info.st_size) < state.journalLength || state.journalLength == 0 ||
        !ReadAt(fd_, 0, state.journalLength, bytes) || bytes.back() != '\n') {
        Close();
        return WriteFailed();
    }
    std::uint32_t chain = 0;
    std::string_view lastRecord;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        const std::string_view line(bytes.data() + start, end - start);
        const std::size_t tab = line.rfind('\t');
        std::uint32_t vouched = 0;
        if (tab == std::string_view::npos || !ParseHex8(line.substr(tab + 1), vouched) ||
            Crc32c(line.substr(0, tab), chain) != vouched) {
            Close();
            return WriteFailed();
        }
        chain = vouched;
        lastRecord = line.substr(0, tab);
        start = end + 1;
    }
    if (chain != state.chain) {
        Close();
        return WriteFailed();
    }
    // A merge journaled last with the output still the file before it: the merge is done again
    // under that record, and nothing else may be journaled before.
    mergeOnRecord_ = false;
    JournalRecord last;
    const std::vector<std::string_view> fields = Fields(lastRecord);
    if (state.mergePending && fields[0] == "merge" && ParseRecord(fields, last)) {
        mergeOnRecord_ = true;
        mergeLength_ = last.length;
        mergeCrc_ = last.crc;
    }
    // A record cut by a kill goes, so the next one starts on a line of its own.
    if (::ftruncate(fd_, static_cast<off_t>(state.journalLength)) != 0) {
        Close();
        return WriteFailed();
    }
    outputPath_ = outputPath;
    state_ = std::move(state);
    state_.criteria.outputPath = outputPath;
    return Ok();
}

namespace {

JournalRecord RowRecord(Kind kind, int search, int entry, const Cp932& row, std::string_view shopId) {
    JournalRecord r;
    r.kind = kind;
    r.search = search;
    r.entry = entry;
    r.length = row.size();
    r.crc = Crc32c(row.bytes());
    if (kind == Kind::Aside) {
        r.row = row;
    }
    r.shopId = shopId;
    return r;
}

JournalRecord PlaceRecord(Kind kind, int search, int entry = 0) {
    JournalRecord r;
    r.kind = kind;
    r.search = search;
    r.entry = entry;
    return r;
}

} // namespace

Result<void> JournalWriter::Started(const Cp932& header) {
    JournalRecord r;
    r.kind = Kind::Start;
    r.length = header.size();
    r.crc = Crc32c(header.bytes());
    return Put(std::move(r));
}

Result<void> JournalWriter::SearchBegun(int search, std::string_view path) {
    JournalRecord r = PlaceRecord(Kind::Search, search);
    r.path = path;
    return Put(std::move(r));
}

Result<void> JournalWriter::RowWritten(int search, int entry, const Cp932& row, std::string_view shopId) {
    return Put(RowRecord(Kind::Row, search, entry, row, shopId));
}

Result<void> JournalWriter::RowAside(int search, int entry, const Cp932& row, std::string_view shopId) {
    return Put(RowRecord(Kind::Aside, search, entry, row, shopId));
}

Result<void> JournalWriter::Missed(const MissedPage& page) {
    JournalRecord r = PlaceRecord(Kind::Miss, page.search, page.entry);
    r.piece = page.piece;
    r.intro = page.intro;
    r.shopId = page.shopId;
    return Put(std::move(r));
}

Result<void> JournalWriter::Found(int search, int entry) {
    return Put(PlaceRecord(Kind::Found, search, entry));
}

Result<void> JournalWriter::SearchDone(int search) {
    return Put(PlaceRecord(Kind::Done, search));
}

// Checked against the run so far, journaled, then applied: State() never tells what the journal lacks.
Result<void> JournalWriter::Put(JournalRecord record) {
    if (!Check(state_, record) || !Append(FormatRecord(record))) {
        return WriteFailed();
    }
    Commit(state_, std::move(record));
    return Ok();
}

bool JournalWriter::Append(std::string record) {
    if (fd_ < 0 || mergeOnRecord_) {
        return false;
    }
    const std::uint32_t chain = Crc32c(record, state_.chain);
    record += '\t';
    record += Hex8(chain);
    record += '\n';
    // After a failed write the journal's end is unknown: nothing more goes into it.
    if (!WriteAll(fd_, record) || ::fdatasync(fd_) != 0) {
        Close();
        return false;
    }
    state_.chain = chain;
    state_.journalLength += record.size();
    return true;
}

Result<void> JournalWriter::MergeRowsAside(RunProbe* probe) {
    const std::string temp = MergeTempPath(outputPath_);
    if (!state_.mergePending) {
        return Ok();
    }
    if (fd_ < 0) {
        return Failure(ErrorKind::LocalFile, "取得の記録に書き込めませんでした: " + JournalPath(outputPath_));
    }
    auto at = [&](RunPoint point) { Probe(probe, point, state_.searchIndex); };
    const auto changed = [] { return Failure(ErrorKind::JournalRefused, std::string(messages::kOutputChanged)); };
    const std::string notWritten = "出力ファイルを書き換えられませんでした: " + outputPath_;

    // A merged file a kill left behind goes; anything else there is not ours to remove.
    struct stat found {};
    if (::lstat(temp.c_str(), &found) == 0) {
        if (!S_ISREG(found.st_mode) || ::unlink(temp.c_str()) != 0) {
            return Failure(ErrorKind::LocalFile,
                           "出力ファイルを書き換えるための一時ファイルを作成できませんでした: " + temp);
        }
    } else if (errno != ENOENT) {
        return Failure(ErrorKind::LocalFile,
                       "出力ファイルを書き換えるための一時ファイルを作成できませんでした: " + temp);
    }
    struct stat info {};
    const UniqueFd output(OpenPlainFile(outputPath_, O_RDONLY, info));
    if (output.Get() < 0) {
        return errno == ENOENT ? changed() : Failure(ErrorKind::LocalFile, notWritten);
    }
    UniqueFd merged(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (merged.Get() < 0) {
        return Failure(ErrorKind::LocalFile,
                       "出力ファイルを書き換えるための一時ファイルを作成できませんでした: " + temp);
    }
    auto fail = [&](Failure failure) {
        merged.Reset();
        ::unlink(temp.c_str());
        return failure;
    };
    // The merged file keeps the output's permissions.
    ::fchmod(merged.Get(), info.st_mode & 07777);

    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    const Match copied =
        WriteMerged(output.Get(), static_cast<std::uint64_t>(info.st_size), state_, merged.Get(), length, crc);
    if (copied == Match::No) {
        return fail(changed());
    }
    if (copied != Match::Yes) {
        return fail(Failure(ErrorKind::LocalFile, notWritten));
    }
    at(RunPoint::MergeTempWritten);
    if (::fsync(merged.Get()) != 0) {
        return fail(Failure(ErrorKind::LocalFile, notWritten));
    }
    merged.Reset();
    at(RunPoint::MergeTempSynced);

    if (mergeOnRecord_) {
        // Done again under the record already journaled: it must give the file that record names.
        if (length != mergeLength_ || crc != mergeCrc_) {
            return fail(changed());
        }
    } else {
        JournalRecord r;
        r.kind = Kind::Merge;
        r.length = length;
        r.crc = crc;
        if (!Check(state_, r)) {
            return fail(Failure(ErrorKind::LocalFile, notWritten));
        }
        if (!Append(FormatRecord(r))) {
            // Whether the record reached the journal is unknown; the next resume tells by the file.
            return fail(Failure(ErrorKind::LocalFile, "取得の記録に書き込めませんでした: " + JournalPath(outputPath_)));
        }
        mergeOnRecord_ = true;
        mergeLength_ = length;
        mergeCrc_ = crc;
    }
    at(RunPoint::MergeJournaled);

    if (::rename(temp.c_str(), outputPath_.c_str()) != 0) {
        // The journal holds the merge; the output is the file before it: the next resume redoes it,
        // and this run journals nothing more.
        ::unlink(temp.c_str());
        return Failure(ErrorKind::LocalFile, notWritten);
    }
    at(RunPoint::MergeRenamed);
    JournalRecord done;
    done.kind = Kind::Merge;
    done.length = length;
    Commit(state_, std::move(done));
    mergeOnRecord_ = false;
    if (!SyncFolderOf(outputPath_)) {
        return Failure(ErrorKind::LocalFile, notWritten);
    }
    return Ok();
}

} // namespace zbg
