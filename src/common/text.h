#pragma once

// Text helpers shared by every page reader, the crawl loop and the master refreshes.
// The std::string_view forms take bytes as they are (raw page lines, paths, CP932 bytes); the
// Cp932 forms take converted page text and give Cp932 again. Positions and lengths count bytes.
// Every search is character-aware: a byte 0x81-0x9F or 0xE0-0xFC followed by a byte 0x40-0x7E or
// 0x80-0xFC is one two-byte character, any other byte is a character of its own, and a match only
// begins at a character start. The same walk is used on raw UTF-8 lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp932.h"

namespace zbg {

// What a helper on Cp932 text looks for or puts in: a Cp932 value, or an ASCII literal
// (a tag, a class name, a sign), whose bytes are the same in CP932 as in UTF-8; the compiler turns
// away a literal that is not ASCII.
class Cp932Piece {
public:
    Cp932Piece(const Cp932& text) : bytes_(text.bytes()) {}
    consteval Cp932Piece(const char* ascii) : bytes_(ascii) {
        for (const char c : bytes_) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                throw "a literal piece of CP932 text must be ASCII";
            }
        }
    }
    std::string_view bytes() const { return bytes_; }

private:
    std::string_view bytes_;
};

// --- The named helpers ---------------------------------------------------------------------------

// Removes every byte 0x00-0x20 from both ends. The ideographic space stays.
std::string TrimText(std::string_view text);
Cp932 TrimText(const Cp932& text);
// The same, as a view into text.
std::string_view TrimView(std::string_view text);

// Removes every "<[^>]*>" match, leftmost first; nothing is put in their place.
std::string StripTags(std::string_view text);
Cp932 StripTags(const Cp932& text);

// Appends the non-empty pieces of text between separators to list (the list is not cleared).
void SplitText(std::string_view text, std::string_view separator, std::vector<std::string>& list);

// Replaces the full-width hyphen, the ideographic space and the full-width digits by ASCII.
std::string ToHalfWidth(std::string_view text);
Cp932 ToHalfWidth(const Cp932& text);

// Byte-wise form encoding: A-Z a-z 0-9 and !$'()*-.@_ pass, space becomes '+', the rest %xx.
std::string UrlEncode(std::string_view bytes);

// UTF-8 text for a terminal: every control character (bytes 0x00-0x1F and 0x7F) becomes '?', so
// text from the site or the database cannot move the cursor or rewrite the screen.
std::string TerminalText(std::string_view utf8);

// --- Character-aware search and replace ------------------------------------------------------------

// Length in bytes (1 or 2) of the character that starts at pos.
std::size_t CharLength(std::string_view text, std::size_t pos);

// First match of needle at a character start at or after from (from must be a character start);
// npos when there is none. An empty needle matches at from.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0);
bool ContainsText(std::string_view text, std::string_view needle);
std::size_t FindText(const Cp932& text, Cp932Piece needle, std::size_t from = 0);
bool ContainsText(const Cp932& text, Cp932Piece needle);

// The same, folding ASCII letters only: the second byte of a two-byte character never folds.
std::size_t FindTextNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);
bool ContainsTextNoCase(std::string_view text, std::string_view needle);
std::size_t FindTextNoCase(const Cp932& text, Cp932Piece needle, std::size_t from = 0);
bool ContainsTextNoCase(const Cp932& text, Cp932Piece needle);
// Whole texts equal, folding ASCII letters only.
bool EqualTextNoCase(std::string_view a, std::string_view b);
bool EqualTextNoCase(const Cp932& a, const Cp932& b);

// Replaces every occurrence, leftmost first, non-overlapping, going on after the replaced text.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to);
Cp932 ReplaceAll(const Cp932& text, Cp932Piece from, Cp932Piece to);
Cp932 ReplaceAllNoCase(const Cp932& text, Cp932Piece from, Cp932Piece to);

// --- Line views ------------------------------------------------------------------------------------

// The first three / four bytes of the trimmed line (fewer when the line is shorter).
std::string Head3(std::string_view line);
std::string Head4(std::string_view line);

// True when the trimmed line begins with prefix (byte comparison, case matters).
bool StartsWithTrimmed(std::string_view line, std::string_view prefix);

// plain(line): TrimText, then PageToCp932.  text(line): plain, then StripTags.
Cp932 PlainLine(std::string_view rawLine);
Cp932 TextLine(std::string_view rawLine);

// --- Page files and numbers -------------------------------------------------------------------------

// Splits bytes into lines: CR LF, lone CR and lone LF each end a line; a trailing line break adds
// no empty last line; empty input gives no lines. Bytes are kept as they are.
std::vector<std::string> SplitLines(std::string_view bytes);

// Optional leading blanks, optional sign, then decimal digits to the end. Anything else, or a value
// outside 32 bits, gives 0.
int ToInt(std::string_view text);
int ToInt(const Cp932& text);

} // namespace zbg
