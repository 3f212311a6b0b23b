/*
 * Measures and escapes values for workbook cells. CharWidth looks a code point up in kWide, a
 * sorted table of disjoint wide ranges. FormCellText walks a UTF-8 value one character at a time,
 * swapping in escapes where needed and adding up CharWidth. It stops before the first character
 * that would break either of its two length counts.
 */
#include "harvest/cell_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "common/cp932.h"

namespace zbg {

namespace {

// East Asian Width W and F (Unicode 14), neighbouring ranges joined over unassigned code points;
// the two supplementary ideographic planes are wide as a whole.
constexpr std::array<std::pair<char32_t, char32_t>, 82> kWide = {{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4C6},   {0xA960, 0xA97C},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAD9},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6B},   {0xFF01, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAF6},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
}};

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "_x" and four hex digits and "_" at i: what a spreadsheet would read as one escaped character.
bool EscapeAt(std::string_view value, std::size_t i) {
    // Needs seven bytes from i: "_", then "x" or "X", four hex digits and "_". "_x0041_" matches,
    // but "_x41_" does not.
    if (value.size() - i < 7 || value[i] != '_' || (value[i + 1] != 'x' && value[i + 1] != 'X') ||
        value[i + 6] != '_') {
        return false;
    }
    return std::all_of(value.begin() + static_cast<std::ptrdiff_t>(i + 2),
                       value.begin() + static_cast<std::ptrdiff_t>(i + 6), IsHex);
}

} // namespace

std::size_t CharWidth(char32_t cp) {
    // upper_bound finds the first range starting after cp, and cp is wide when the range before it
    // ends at or past cp. For example, 0x3042 lands after {0x3041,0x3247} and gives 2, while 0x41
    // has no range before it and gives 1.
    const auto after = std::upper_bound(kWide.begin(), kWide.end(), cp,
                                        [](char32_t c, const std::pair<char32_t, char32_t>& r) { return c < r.first; });
    return after != kWide.begin() && cp <= std::prev(after)->second ? 2 : 1;
}

void FormCellText(std::string_view value, std::size_t limit, CellText& out) {
    // Resets out, so a reused CellText carries nothing over.
    out.text.clear();
    out.width = 0;
    std::size_t units = 0;
    std::size_t chars = 0; // characters of the escaped text
    std::size_t i = 0;
    while (i < value.size()) {
        const Utf8Char c = NextUtf8Char(value, i);
        // An invalid sequence (length 0) stands as one "?" and consumes one byte.
        std::string_view piece = c.length == 0 ? std::string_view("?") : value.substr(i, c.length);
        const std::size_t cp = c.length == 0 ? '?' : c.cp;
        std::size_t escaped = 1;
        if (cp == 0xFFFE || cp == 0xFFFF) {
            piece = cp == 0xFFFE ? "_xFFFE_" : "_xFFFF_";
            escaped = 7;
        } else if (EscapeAt(value, i)) {
            piece = "_x005F_";
            escaped = 7;
        }
        // units counts UTF-16 units of the original and chars counts characters of the escaped
        // text, so an escape adds 1 unit but 7 chars.
        const std::size_t needs = cp > 0xFFFF ? 2 : 1;
        // For example, with limit 10 and 4 chars taken, an escape needing 7 ends the text there,
        // although the units would allow it.
        if (units + needs > limit || chars + escaped > limit) {
            break;
        }
        units += needs;
        chars += escaped;
        out.text += piece;
        // An escape adds the width of the character it stands for, not that of its seven
        // characters.
        out.width += CharWidth(static_cast<char32_t>(cp));
        i += c.length == 0 ? 1 : c.length;
    }
}

} // namespace zbg
