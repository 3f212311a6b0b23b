#pragma once

// Reads a written workbook back. The library writes each part through a temporary file and does
// not see a write to it fail (a full disk): the part is cut short in the workbook while the close
// reports success. So each part is inflated again and must end with its root element's end tag,
// and the sheet must hold every row.

#include <cstdint>

namespace zbg {

// True when every part of the workbook open at fd inflates whole (its size and CRC-32 as the zip's
// directory gives them) and ends with its root element's end tag, and its sheet has rowCount rows.
// Memory stays flat in the workbook's size.
bool WorkbookIsWhole(int fd, std::uint64_t rowCount);

} // namespace zbg
