#pragma once

// The Excel workbook of a run: written whole from the run's working file, which holds the rows in
// RowForm::Plain (a UTF-8 CSV of the header line and the rows, no byte order mark, no formula
// rule), each time the run ends.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "common/result.h"

namespace zbg {

// The sheet's name.
inline constexpr const char* kWorkbookSheetName = "店舗情報";

// Excel keeps at most this many UTF-16 units in a cell; a longer value is cut there, at a
// character boundary, in the workbook only.
inline constexpr std::size_t kWorkbookCellLimit = 32767;

// The workbook written, as it lies in its private folder before it replaces the output.
struct WorkbookFile {
    std::uint64_t length = 0;
    std::uint32_t crc = 0; // CRC-32C of its bytes
};

struct WorkbookJob {
    std::string rowsPath;    // the working file
    std::string outputPath;  // the resolved output path: replaced by a rename, never followed
    std::time_t created = 0; // the run's start time: the document's dates
    // Called once the workbook is written and synced, before it replaces the output; its error
    // leaves the output as it was.
    std::function<Result<void>(const WorkbookFile&)> beforeReplace = nullptr;
};

// Writes the workbook into a fresh private folder beside the output, syncs it, renames it over the
// output and syncs the folder; the private folder is gone afterwards, also on a failure. A
// LocalFile error (the output unchanged) when the working file cannot be read or is not one this
// program wrote, or the workbook cannot be written or put in place.
Result<WorkbookFile> WriteWorkbook(const WorkbookJob& job);

} // namespace zbg
