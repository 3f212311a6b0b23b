#pragma once

// Text read from the site's pages as the readers work on it: its CP932 form, on which every rule
// reads, cuts, converts and compares exactly as it always has, and beside it every character that
// CP932 could not keep (a letter or kanji it lacks, an emoji, a character it writes as a twin), as
// the site sent it. The CP932 form makes the Shift-JIS file; Utf8() gives the text with those
// characters back, for the files that hold them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp932.h"
#include "common/text.h"

namespace zbg {

class PageText {
public:
    PageText() = default;
    // Text the program made in CP932 (a fixed text, an address): every character is its own.
    PageText(const Cp932& text) : bytes_(text.bytes()) {}

    // A page line by the readers' conversion (PageToCp932).
    static PageText FromPage(std::string_view utf8);
    // A value as Utf8() gave it, read back (ToCp932): the same text again.
    static PageText FromUtf8(std::string_view utf8);

    std::string_view bytes() const { return bytes_; }
    Cp932 ToCp932Text() const { return Cp932::FromBytes(bytes_); }
    // The text in UTF-8: each character CP932 could not keep as the site sent it, every other one
    // as its CP932 form reads. Converting it back (ToCp932) gives bytes() again.
    std::string Utf8() const;

    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }
    // A slice from a character start (a position a search of this text gave).
    PageText substr(std::size_t pos, std::size_t count = std::string::npos) const;

    PageText& operator+=(const PageText& more);
    friend PageText operator+(PageText a, const PageText& b) {
        a += b;
        return a;
    }
    // The readers compare texts as they always have: by their CP932 form.
    friend bool operator==(const PageText& a, const PageText& b) { return a.bytes_ == b.bytes_; }
    friend bool operator==(const PageText& a, const Cp932& b) { return a.bytes() == b.bytes(); }

    // For the edits below: appends count bytes of from, from pos on, with what they keep.
    void AppendSlice(const PageText& from, std::size_t pos, std::size_t count);
    // Appends CP932 bytes that are their own characters.
    void AppendBytes(std::string_view cp932) { bytes_.append(cp932); }

private:
    // A character CP932 could not keep: where it begins in bytes_, and its UTF-8.
    struct Kept {
        std::size_t at = 0;
        std::string utf8;
    };
    static PageText FromKept(Cp932 text, const std::vector<KeptChar>& kept);

    std::string bytes_;
    std::vector<Kept> kept_; // by position
};

// --- The text helpers on page text: the same walks as on Cp932, the kept characters following ---

PageText TrimText(const PageText& text);
PageText StripTags(const PageText& text);
PageText ToHalfWidth(const PageText& text);
PageText ReplaceAll(const PageText& text, Cp932Piece from, Cp932Piece to);
PageText ReplaceAllNoCase(const PageText& text, Cp932Piece from, Cp932Piece to);
inline std::size_t FindText(const PageText& text, Cp932Piece needle, std::size_t from = 0) {
    return FindText(text.bytes(), needle.bytes(), from);
}
inline bool ContainsText(const PageText& text, Cp932Piece needle) {
    return ContainsText(text.bytes(), needle.bytes());
}

// plain(line) and text(line), as PlainLine and TextLine, keeping what CP932 cannot.
PageText PagePlainLine(std::string_view rawLine);
PageText PageTextLine(std::string_view rawLine);

} // namespace zbg
