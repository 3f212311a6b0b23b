#pragma once

// Text in code page 932, the site's CSV file's and the settings file's encoding, kept apart from
// the UTF-8 std::string used everywhere else; and the conversions between the two, all of them.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zbg {

// Bytes in code page 932. Made only from bytes known to be CP932 (FromBytes) or by a conversion
// below; never converted to or from std::string without a name saying so.
class Cp932 {
public:
    Cp932() = default;
    // Bytes that already are CP932: a file written in it, a slice of another Cp932.
    static Cp932 FromBytes(std::string bytes) { return Cp932(std::move(bytes)); }

    std::string_view bytes() const { return bytes_; }
    // The bytes handed over, for a value about to be dropped.
    std::string takeBytes() && { return std::move(bytes_); }
    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }
    // A slice from a character start (a position a search of this text gave).
    Cp932 substr(std::size_t pos, std::size_t count = std::string::npos) const {
        return Cp932(bytes_.substr(pos, count));
    }

    Cp932& operator+=(const Cp932& more) {
        bytes_ += more.bytes_;
        return *this;
    }
    friend Cp932 operator+(Cp932 a, const Cp932& b) {
        a += b;
        return a;
    }
    friend bool operator==(const Cp932&, const Cp932&) = default;
    friend std::strong_ordering operator<=>(const Cp932& a, const Cp932& b) { return a.bytes_ <=> b.bytes_; }

private:
    explicit Cp932(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

// --- The conversions ---------------------------------------------------------------------------------

// UTF-8 to CP932: characters CP932 lacks become '?', invalid UTF-8 bytes become '?'.
Cp932 ToCp932(std::string_view utf8);
// UTF-8 to CP932 with the page readers' rules: one-, two- and three-byte sequences by the lead
// byte's 0x20 bit, a four-byte sequence (F0-F4 + three continuations) becomes one '?', a broken
// sequence empties the whole result, a character CP932 lacks (a surrogate too) becomes '?'. No overlong
// check: an overlong form gives the character it spells, except NUL, which gives '?'.
Cp932 PageToCp932(std::string_view utf8);
// A well-formed character of a UTF-8 text whose CP932 form does not give it back (CP932 lacks it and
// writes '?', or writes it as a twin that reads back as another character, as U+301C WAVE DASH):
// where its CP932 form begins in the converted text, and its UTF-8 as it came.
struct KeptChar {
    std::size_t at = 0;
    std::string_view utf8;
};
// The same conversions, each telling which characters it could not keep (kept is cleared first;
// its views point into utf8). A malformed sequence is none of them: what it gave is all there is.
Cp932 ToCp932(std::string_view utf8, std::vector<KeptChar>& kept);
Cp932 PageToCp932(std::string_view utf8, std::vector<KeptChar>& kept);
// CP932 to UTF-8 without the readers' quirks: bytes that are not valid CP932 become U+FFFD.
std::string ToUtf8(const Cp932& text);

// --- UTF-8 checks ------------------------------------------------------------------------------------------

// True when ToCp932 gives every character a code of its own: valid UTF-8 whose characters all
// have a CP932 form, so no '?' stands in for one. A character CP932 writes as its Shift-JIS twin
// (U+301C WAVE DASH as 0x8160, which reads back as U+FF5E) counts as held.
bool FitsCp932(std::string_view utf8);

// One well-formed UTF-8 character: its code point and byte length; length 0 when the bytes at the
// position are not one (a broken or overlong sequence, a surrogate, beyond U+10FFFF).
struct Utf8Char {
    std::uint32_t cp = 0;
    std::size_t length = 0;
};
Utf8Char NextUtf8Char(std::string_view utf8, std::size_t i);

} // namespace zbg

template <>
struct std::hash<zbg::Cp932> {
    std::size_t operator()(const zbg::Cp932& text) const noexcept {
        return std::hash<std::string_view>{}(text.bytes());
    }
};
