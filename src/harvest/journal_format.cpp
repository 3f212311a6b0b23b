// The journal's line format: its checksum, the values' encoding and the record lines; the
// criteria lists it holds.

#include "harvest/journal_format.h"

#include <array>
#include <charconv>
#include <string>

#include "common/text.h"

namespace zbg {

namespace journal_detail {

namespace {

// Lowercase digits indexed by nibble value. HexDigit accepts only these lowercase forms, so every
// value written here parses back, and each value has just one spelling.
constexpr char kHex[] = "0123456789abcdef";

// Built at compile time. Each entry is the remainder of one byte value after eight LSB-first
// shift-and-xor steps with the constant, so Crc32c can advance a whole byte with one table lookup
// instead of eight bit steps.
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

} // namespace

// Fixed width, zero padded, most significant nibble first: 0x1A2B becomes "00001a2b". Filling from
// index 7 down takes the low nibble at each step.
std::string Hex8(std::uint32_t value) {
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kHex[value & 0x0F];
        value >>= 4;
    }
    return text;
}

namespace {

// Uppercase 'A' gives -1 like any other non-digit, so ParseHex8 and HexByte refuse uppercase hex.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

// value is overwritten before the digits are checked, so on false it holds a partial number that
// callers must ignore. Eight digits shift into exactly 32 bits, so no digit is lost.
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

namespace {

// "t:" and UTF-8 text with \\, \t, \n, \r and other control bytes escaped.
std::string EscapedUtf8(std::string_view utf8) {
    // The prefix lets the decoders tell this form from the "x:" hex form.
    std::string escaped = "t:";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // A raw backslash is doubled so that it can never be read as the start of an escape.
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

// A text value: its UTF-8 escaped, or "x:" and the CP932 bytes in hex when they would not come
// back unchanged from UTF-8.
std::string EncodeValue(const Cp932& text) {
    const std::string utf8 = ToUtf8(text);
    // This is a round-trip test. When CP932 to UTF-8 and back changes the bytes, the UTF-8 form
    // would lose them, so the raw bytes go out as hex, two digits per byte.
    if (ToCp932(utf8) != text) {
        std::string hex = "x:";
        for (const char c : text.bytes()) {
            const auto byte = static_cast<unsigned char>(c);
            hex += kHex[byte >> 4];
            hex += kHex[byte & 0x0F];
        }
        return hex;
    }
    return EscapedUtf8(utf8);
}

} // namespace

std::string EncodeBytes(std::string_view bytes) {
    // The bytes are taken as CP932 with no conversion, so the round-trip test in EncodeValue
    // decides between the t: and x: forms.
    return EncodeValue(Cp932::FromBytes(std::string(bytes)));
}

namespace {

bool HexByte(std::string_view text, std::size_t at, char& byte) {
    // At least two characters must remain from at; with at == size - 1 only one is left, so the
    // call fails.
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

// The UTF-8 of a "t:" value.
bool DecodeUtf8(std::string_view field, std::string& utf8) {
    // This is the inverse of EscapedUtf8. Any escape other than the five it writes fails the whole
    // field.
    if (!field.starts_with("t:")) {
        return false;
    }
    utf8.clear();
    const std::string_view text = field.substr(2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            utf8 += text[i];
            continue;
        }
        // A lone backslash at the end has nothing to escape and fails the field.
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
            // Skips the two hex digits; the loop's ++i then moves past the second one.
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool DecodeValue(std::string_view field, Cp932& value) {
    // value is reset first, so every failing path leaves it empty.
    value = Cp932();
    if (field.starts_with("x:")) {
        const std::string_view hex = field.substr(2);
        // An odd count would leave half a byte, so the field is refused.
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
    std::string utf8;
    if (!DecodeUtf8(field, utf8)) {
        return false;
    }
    // A t: field returns the CP932 of its UTF-8, mirroring the round-trip test in EncodeValue.
    value = ToCp932(utf8);
    return true;
}

} // namespace

bool DecodeBytes(std::string_view field, std::string& bytes) {
    Cp932 text;
    if (!DecodeValue(field, text)) {
        // On failure bytes is cleared, so no partial decode remains.
        bytes.clear();
        return false;
    }
    bytes = std::move(text).takeBytes();
    return true;
}

namespace {

// Page text: "t:" and its UTF-8, every character as the site sent it; read back it is the same
// text. Bytes that would not come back from their UTF-8 (none a reader gives) are kept in hex.
std::string EncodePageText(const PageText& text) {
    const std::string utf8 = text.Utf8();
    // Only when the CP932 of the UTF-8 differs from the held bytes does it fall back to
    // EncodeValue; that call may still choose the t: form if its own round trip holds.
    if (ToCp932(utf8).bytes() != text.bytes()) {
        return EncodeValue(text.ToCp932Text());
    }
    return EscapedUtf8(utf8);
}

bool DecodePageText(std::string_view field, PageText& text) {
    // An x: field rebuilds page text from its raw bytes. A t: field is built from the UTF-8
    // directly and does not pass through CP932.
    if (field.starts_with("x:")) {
        Cp932 bytes;
        if (!DecodeValue(field, bytes)) {
            return false;
        }
        text = PageText(bytes);
        return true;
    }
    std::string utf8;
    if (!DecodeUtf8(field, utf8)) {
        return false;
    }
    text = PageText::FromUtf8(utf8);
    return true;
}

} // namespace

std::string EncodeText(std::string_view utf8) {
    // The text is stored as its CP932 form, so DecodeText returns the UTF-8 of that form, which
    // need not equal the input.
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

// Always returns at least one field. An empty line gives one empty field, and "a<tab><tab>b" gives
// "a", "" and "b".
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

bool ParseFlag(std::string_view text, bool& value) {
    // Only the exact strings "0" and "1" are accepted.
    if (text != "0" && text != "1") {
        return false;
    }
    value = text == "1";
    return true;
}

// The field count for each kind matches the count ParseRecord demands. The trailing empty return
// is reached only by a kind value outside the enum.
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
        return "aside\t" + s + "\t" + e + "\t" + EncodeBytes(r.row) + "\t" + EncodeBytes(r.shopId);
    case Kind::Miss:
        return "miss\t" + s + "\t" + e + "\t" + EncodePageText(r.piece) + "\t" + EncodePageText(r.intro) + "\t" +
               EncodeBytes(r.shopId);
    case Kind::Found:
        return "found\t" + s + "\t" + e;
    case Kind::Done:
        return "done\t" + s;
    case Kind::Merge:
        return "merge\t" + std::to_string(r.length) + "\t" + Hex8(r.crc);
    case Kind::Workbook:
        return "workbook\t" + std::to_string(r.length) + "\t" + Hex8(r.crc);
    case Kind::Placed:
        return "placed\t" + std::to_string(r.length) + "\t" + Hex8(r.crc);
    }
    return {};
}

bool ParseRecord(const std::vector<std::string_view>& f, JournalRecord& r) {
    // Fields never returns an empty vector, so f[0] exists for any line it split.
    const std::string_view key = f[0];
    if (key == "start" && f.size() == 3) {
        // kind is set before the values are parsed, so on false the record is partly filled.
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
        if (!ParseNumber(f[1], r.search) || !ParseNumber(f[2], r.entry) || !DecodeBytes(f[3], r.row) ||
            !DecodeBytes(f[4], r.shopId)) {
            return false;
        }
        // An aside record carries its row itself, so length and CRC are derived from the decoded
        // bytes rather than stored; a 10-byte row gets length 10 and that row's Crc32c.
        r.length = r.row.size();
        r.crc = Crc32c(r.row);
        return true;
    }
    if (key == "miss" && f.size() == 6) {
        r.kind = Kind::Miss;
        return ParseNumber(f[1], r.search) && ParseNumber(f[2], r.entry) && DecodePageText(f[3], r.piece) &&
               DecodePageText(f[4], r.intro) && DecodeBytes(f[5], r.shopId);
    }
    if (key == "found" && f.size() == 3) {
        r.kind = Kind::Found;
        return ParseNumber(f[1], r.search) && ParseNumber(f[2], r.entry);
    }
    if (key == "done" && f.size() == 2) {
        r.kind = Kind::Done;
        return ParseNumber(f[1], r.search);
    }
    // These three kinds share one layout, a length and a CRC, and differ only by their key.
    if ((key == "merge" || key == "workbook" || key == "placed") && f.size() == 3) {
        r.kind = key == "merge" ? Kind::Merge : key == "workbook" ? Kind::Workbook : Kind::Placed;
        return ParseNumber(f[1], r.length) && ParseHex8(f[2], r.crc);
    }
    // An unknown key, or a known key with the wrong field count, fails here.
    return false;
}

} // namespace journal_detail

using namespace journal_detail;

std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc) {
    // Inverting before and after lets a previous result passed as crc continue the checksum:
    // Crc32c(b, Crc32c(a)) equals Crc32c of a followed by b.
    crc = ~crc;
    for (const char c : bytes) {
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::string JournalPath(const std::string& outputPath) {
    return outputPath + ".zbgrun";
}

std::string RowsFilePath(const std::string& outputPath, OutputKind kind) {
    // Xlsx runs keep their rows in a side file beside the output; every other kind writes rows
    // straight to the output path.
    return kind == OutputKind::Xlsx ? outputPath + ".zbgrows" : outputPath;
}

std::string MergeTempPath(const std::string& outputPath) {
    return outputPath + ".zbgmerge";
}

// areas holds the checked areas' indices in their order. genres is the single value -1 when all
// genres are chosen, else the selection. Their product is the search plan that CriteriaComplete
// compares.
void BuildSearchLists(const CrawlCriteria& criteria, std::vector<int>& areas, std::vector<int>& genres) {
    areas.clear();
    for (const AreaEntry& area : criteria.checkedAreas) {
        areas.push_back(area.index);
    }
    genres = criteria.allGenres ? std::vector<int>{-1} : criteria.genreSelection;
}

// Each number is followed by a comma, so {3, 7} gives "3,7," and an empty selection gives "".
std::string GenreSelectionText(const std::vector<int>& selection) {
    std::string text;
    for (const int node : selection) {
        text += std::to_string(node) + ",";
    }
    return text;
}

// selection is cleared first. On failure it keeps the numbers parsed so far, and the strict
// ParseNumber refuses any piece that is not an exact decimal.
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

} // namespace zbg
