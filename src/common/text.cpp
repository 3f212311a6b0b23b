/*
 * Byte-level text helpers that understand CP932 two-byte characters. CharLength decides where each
 * character ends, and the searches, the case-folding comparison and the splitting all walk with
 * it, so a match never starts on a second byte. Replacing, tag stripping and half-width conversion
 * are handed to text_edit walkers, which pass their output to a StringOut that gathers one string.
 * Trimming, line splitting, URL encoding and integer parsing work on plain bytes, and the Cp932
 * overloads unwrap the bytes, call the byte forms and wrap the result again.
 */
#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/text_edit.h"

namespace zbg {
namespace {

unsigned char ByteAt(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Every byte up to 0x20 counts as blank, control bytes included; a byte from 0x80 up never does.
bool IsBlank(unsigned char b) {
    return b <= 0x20;
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// a and b have the same length. The second byte of a two-byte character is no letter, even
// where its value is one, so it is compared as it is.
bool EqualNoCase(std::string_view a, std::string_view b) {
    // Character lengths come from a's walk alone; since b has the same length, i + 1 stays inside
    // b as well.
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t length = CharLength(a, i);
        if (length == 2 ? (a[i] != b[i] || a[i + 1] != b[i + 1]) : FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
        i += length;
    }
    return true;
}

// The next byte at or after pos that is one of the two, npos when there is none.
std::size_t NextOf(std::string_view text, char a, char b, std::size_t pos) {
    // With the same byte twice, std::string_view::find does the scan.
    if (a == b) {
        return text.find(a, pos);
    }
    for (; pos < text.size(); ++pos) {
        if (text[pos] == a || text[pos] == b) {
            return pos;
        }
    }
    return std::string_view::npos;
}

char OtherCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

template <bool IgnoreCase>
std::size_t Find(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    if (needle.empty()) {
        return from;
    }
    const std::size_t m = needle.size();
    // first is the lower-case form and other its upper case, so both spellings of a leading letter
    // are candidates; for a non-letter the two are equal.
    const char first = IgnoreCase ? FoldAscii(needle[0]) : needle[0];
    const char other = IgnoreCase ? OtherCase(first) : first;
    // Jump to the bytes a match can begin with; the character walk only has to catch up to them. A
    // byte below 0x40 is never the second byte of a character, so it needs no walk at all.
    const bool alwaysStart = static_cast<unsigned char>(first) < 0x40;
    // start only moves forward, so the whole search walks the text once. With bytes 0x83 0x61 0x61
    // and needle "a", the candidate at 1 moves start to 2 and is skipped as a second byte, and the
    // candidate at 2 matches.
    std::size_t start = from; // always a character start
    for (std::size_t at = NextOf(text, first, other, from); at != std::string_view::npos && at + m <= text.size();
         at = NextOf(text, first, other, at + 1)) {
        if (!alwaysStart) {
            while (start < at) {
                start += CharLength(text, start);
            }
            if (start != at) {
                continue;
            }
        }
        if constexpr (IgnoreCase) {
            if (EqualNoCase(needle, text.substr(at, m))) {
                return at;
            }
        } else {
            if (std::memcmp(text.data() + at, needle.data(), m) == 0) {
                return at;
            }
        }
    }
    return std::string_view::npos;
}

// Gathers what an edit walk hands on into one string.
struct StringOut {
    std::string text;
    // Keep and Put both append, so kept and inserted pieces land in text in the order the walker
    // hands them over.
    void Keep(std::string_view piece) { text.append(piece); }
    void Put(std::string_view piece) { text.append(piece); }
};

template <bool IgnoreCase>
std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
    StringOut out;
    out.text.reserve(text.size());
    text_edit::Replace<IgnoreCase>(text, from, to, out);
    return std::move(out.text);
}

} // namespace

std::size_t CharLength(std::string_view text, std::size_t pos) {
    const unsigned char b = ByteAt(text, pos);
    // Lead bytes are 0x81-0x9F and 0xE0-0xFC; a lead byte in the last position, or followed by a
    // byte outside the trail ranges, is a character of one byte.
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (!lead || pos + 1 >= text.size()) {
        return 1;
    }
    const unsigned char t = ByteAt(text, pos + 1);
    return ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) ? 2 : 1;
}

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
    return Find<false>(text, needle, from);
}

bool ContainsText(std::string_view text, std::string_view needle) {
    return FindText(text, needle) != std::string_view::npos;
}

std::size_t FindTextNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    return Find<true>(text, needle, from);
}

bool ContainsTextNoCase(std::string_view text, std::string_view needle) {
    return FindTextNoCase(text, needle) != std::string_view::npos;
}

bool EqualTextNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && EqualNoCase(a, b);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    return Replace<false>(text, from, to);
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
    return Replace<true>(text, from, to);
}

std::string_view TrimView(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(ByteAt(text, begin))) {
        ++begin;
    }
    while (end > begin && IsBlank(ByteAt(text, end - 1))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string TrimText(std::string_view text) {
    return std::string(TrimView(text));
}

std::string TerminalText(std::string_view utf8) {
    std::string shown(utf8);
    for (char& c : shown) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up stay, so UTF-8 sequences pass whole; only C0 controls and DEL become
        // '?'.
        if (b < 0x20 || b == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

std::string StripTags(std::string_view text) {
    StringOut out;
    out.text.reserve(text.size());
    text_edit::StripTags(text, out);
    return std::move(out.text);
}

void SplitText(std::string_view text, std::string_view separator, std::vector<std::string>& list) {
    // An empty separator would match at every position, so the text is taken whole.
    if (separator.empty()) {
        if (!text.empty()) {
            list.emplace_back(text);
        }
        return;
    }
    while (!text.empty()) {
        const std::size_t at = FindText(text, separator);
        if (at == std::string_view::npos) {
            list.emplace_back(text);
            return;
        }
        // Empty pieces are dropped: "a,,b" split on "," appends "a" and "b".
        if (at > 0) {
            list.emplace_back(text.substr(0, at));
        }
        text.remove_prefix(at + separator.size());
    }
}

std::string ToHalfWidth(std::string_view text) {
    StringOut out;
    out.text.reserve(text.size());
    text_edit::ToHalfWidth(text, out);
    return std::move(out.text);
}

std::string UrlEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr std::string_view kPlain = "!$'()*-.@_";
    std::string out;
    // Each input byte becomes at most three output bytes.
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            kPlain.find(c) != std::string_view::npos) {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high nibble comes first, in lower-case hex: byte 0xE3 gives "%e3".
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string Head3(std::string_view line) {
    return std::string(TrimView(line).substr(0, 3));
}

std::string Head4(std::string_view line) {
    return std::string(TrimView(line).substr(0, 4));
}

bool StartsWithTrimmed(std::string_view line, std::string_view prefix) {
    return TrimView(line).starts_with(prefix);
}

// Blanks are trimmed on the raw page bytes before PageToCp932 converts them.
Cp932 PlainLine(std::string_view rawLine) {
    return PageToCp932(TrimView(rawLine));
}

Cp932 TextLine(std::string_view rawLine) {
    return StripTags(PlainLine(rawLine));
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    // One allocation for the list on the usual pages (LF or CR LF); a page of lone CRs grows it.
    lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::size_t start = 0;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            continue;
        }
        lines.emplace_back(bytes.substr(start, i - start));
        // A CR directly followed by LF is one break: "a\r\nb\rc\n" gives "a", "b", "c", and the
        // final break leaves start == n, so no empty line follows.
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < n) {
        lines.emplace_back(bytes.substr(start));
    }
    return lines;
}

int ToInt(std::string_view text) {
    std::size_t i = 0;
    // Only spaces and tabs are skipped here, not every byte TrimView would drop.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    text.remove_prefix(i);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // from_chars would take a sign of its own; only digits may follow here.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return 0;
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // from_chars reports a value beyond 64 bits as an error, and an end short of the text means
    // trailing bytes such as a space; both give 0.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    // The negative limit is one higher: "-2147483648" is accepted, while "2147483648" gives 0.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) {
        return 0;
    }
    // Negating in 64 bits keeps 2^31 from overflowing before the cast to int.
    return negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude)) : static_cast<int>(magnitude);
}

// The Cp932 forms: the byte walk above is CP932's own, so its results are CP932 again.

Cp932 TrimText(const Cp932& text) {
    return Cp932::FromBytes(TrimText(text.bytes()));
}

Cp932 StripTags(const Cp932& text) {
    return Cp932::FromBytes(StripTags(text.bytes()));
}

Cp932 ToHalfWidth(const Cp932& text) {
    return Cp932::FromBytes(ToHalfWidth(text.bytes()));
}

std::size_t FindText(const Cp932& text, Cp932Piece needle, std::size_t from) {
    return FindText(text.bytes(), needle.bytes(), from);
}

bool ContainsText(const Cp932& text, Cp932Piece needle) {
    return ContainsText(text.bytes(), needle.bytes());
}

std::size_t FindTextNoCase(const Cp932& text, Cp932Piece needle, std::size_t from) {
    return FindTextNoCase(text.bytes(), needle.bytes(), from);
}

bool ContainsTextNoCase(const Cp932& text, Cp932Piece needle) {
    return ContainsTextNoCase(text.bytes(), needle.bytes());
}

bool EqualTextNoCase(const Cp932& a, const Cp932& b) {
    return EqualTextNoCase(a.bytes(), b.bytes());
}

Cp932 ReplaceAll(const Cp932& text, Cp932Piece from, Cp932Piece to) {
    return Cp932::FromBytes(ReplaceAll(text.bytes(), from.bytes(), to.bytes()));
}

Cp932 ReplaceAllNoCase(const Cp932& text, Cp932Piece from, Cp932Piece to) {
    return Cp932::FromBytes(ReplaceAllNoCase(text.bytes(), from.bytes(), to.bytes()));
}

int ToInt(const Cp932& text) {
    return ToInt(text.bytes());
}

} // namespace zbg
