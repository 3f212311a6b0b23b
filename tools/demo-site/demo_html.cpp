// Deterministic numbers, text pieces and the page frame every demo page shares.

#include <array>
#include <cstdio>

#include "demo_data.h"
#include "demo_parts.h"

namespace zbg::demo::detail {
namespace {

// Value of one hex digit in either case, or -1, so DecodeForm can leave a malformed escape as it
// is.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Scrambles a 64-bit value with an add, two xor-shift-and-multiply rounds and a final xor-shift;
// only fixed-width unsigned arithmetic is used, so overflow wraps and results match on every
// platform.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Folds each byte in by xor and then multiply, so the same text always hashes the same; an empty
// view returns the starting constant.
std::uint64_t HashText(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 0x100000001B3ull;
    }
    return h;
}

// Zero-pads to at least width characters: Digits(7, 3) is "007", and Digits(1234, 2) stays "1234".
std::string Digits(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Full-width digits, e.g. Wide(42) gives "４２"; each character of std::to_string indexes the table
// by its distance from '0'.
std::string Wide(int value) {
    static constexpr std::array<const char*, 10> kWide = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    std::string out;
    for (char c : std::to_string(value)) {
        out += kWide[static_cast<std::size_t>(c - '0')];
    }
    return out;
}

// Micro-degrees printed with six decimals; integer arithmetic keeps every platform byte-identical.
std::string Degrees(long micro) {
    // The sign is removed first and added back, so -500000 prints "-0.500000" instead of losing
    // its sign in the whole part; 35690000 prints "35.690000".
    std::string sign = micro < 0 ? "-" : "";
    long a = micro < 0 ? -micro : micro;
    return sign + std::to_string(a / 1000000) + "." + Digits(static_cast<int>(a % 1000000), 6);
}

// Replaces the five characters that matter in HTML text and attributes; bytes from 0x80 up, such
// as UTF-8 sequences, pass through untouched.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // A control byte would break the line layout the readers depend on.
            out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// '+' becomes a space and %XX a raw byte; a '%' without two hex digits after it is copied as it
// is, so "%zz" and a trailing "%4" survive unchanged, while "%E5%80%8B" yields three UTF-8 bytes.
std::string DecodeForm(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Leaves the head open so callers can add more head lines; OpenBody must come next, before any
// body content.
void OpenDocument(Page& page, std::string_view title) {
    page.Add(0, "<!DOCTYPE html>");
    page.Add(0, "<html lang=\"ja\">");
    page.Add(0, "<head>");
    page.Add(1, "<meta charset=\"UTF-8\">");
    page.Add(1, "<title>" + std::string(title) + " - " + kSiteName + "</title>");
    page.Add(1, "<link rel=\"stylesheet\" href=\"/css/common.css\">");
}

// Closes the head and opens #main, which the first </div> of CloseDocument then closes.
void OpenBody(Page& page) {
    page.Add(0, "</head>");
    page.Add(0, "<body>");
    page.Add(0, "<div id=\"header\">");
    page.Add(1, "<p class=\"siteName\"><a href=\"/\">" + std::string(kSiteName) + "</a></p>");
    page.Add(1, "<p class=\"siteNote\">掲載しているお店はすべて架空のものです</p>");
    page.Add(0, "</div>");
    page.Add(0, "<div id=\"main\">");
}

void CloseDocument(Page& page) {
    page.Add(0, "</div>");
    page.Add(0, "<div id=\"footer\">");
    page.Add(1, "<p class=\"copyright\">" + std::string(kSiteName) + "</p>");
    page.Add(0, "</div>");
    page.Add(0, "</body>");
    page.Add(0, "</html>");
}

// PrefecturePath(13) is "/SA13/", SubAreaCode(13, 2) is "X1302", GenrePath(8) is "/G008/" and
// SubGenreCode(8, 3) is "SG0803".
std::string PrefecturePath(int pref) {
    return "/SA" + Digits(pref, 2) + "/";
}

std::string SubAreaCode(int pref, int sub) {
    return "X" + Digits(pref, 2) + Digits(sub, 2);
}

std::string GenrePath(int genre) {
    return "/G" + Digits(genre, 3) + "/";
}

std::string SubGenreCode(int genre, int sub) {
    return "SG" + Digits(genre, 2) + Digits(sub, 2);
}

// Counts come from the table spans; an out-of-range number throws from Prefecture or Genre.
int SubAreaCount(int pref) {
    return static_cast<int>(Prefecture(pref).subAreas.size());
}

int SubGenreCount(int genre) {
    return static_cast<int>(Genre(genre).subGenres.size());
}

} // namespace zbg::demo::detail
