#pragma once

// A value as a workbook's cell holds it: its text made fit for the sheet's XML and Excel's limit,
// and the width a column needs to show it.

#include <cstddef>
#include <string>
#include <string_view>

namespace zbg {

// Columns a character takes on screen: 2 for East Asian wide and fullwidth characters, else 1.
std::size_t CharWidth(char32_t cp);

// The text handed to the workbook for a value, and its width (CharWidth summed).
struct CellText {
    std::string text;
    std::size_t width = 0;
};

// Forms a cell's text from a value (out is reused, so a long run allocates once):
//  - bytes that are not UTF-8 become one "?" each;
//  - a literal "_xHHHH_" gets its "_" written as "_x005F_", and U+FFFE and U+FFFF, which XML
//    cannot hold, are written "_xFFFE_" and "_xFFFF_": spreadsheets read these escapes back, and
//    the library escapes the control characters itself in the same way;
//  - the value is cut before the character that would take it past `limit` UTF-16 units (a
//    character beyond U+FFFF takes 2), or take the escaped text past `limit` characters, which
//    is what the library accepts.
void FormCellText(std::string_view value, std::size_t limit, CellText& out);

} // namespace zbg
