#pragma once

// A small reader of the xlsx files the workbook writer makes, for tests: it unzips the parts with
// zlib and reads the first sheet's cells (inline or shared strings), which cells are bold, the
// frozen pane, the filter and the column widths. Throws std::runtime_error on a file it cannot
// read, or on a part that is not UTF-8 or holds a character XML may not.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zbg::test {

// Every part of a zip file by name, inflated.
std::map<std::string, std::string> UnzipParts(const std::string& zipBytes);

struct XlsxBook {
    std::vector<std::string> sheetNames;
    // (row, column), both from 0, to the cell's text with its escapes ("_xHHHH_") read.
    std::map<std::pair<int, int>, std::string> cells;
    std::set<std::pair<int, int>> boldCells;
    // The pane: state ("frozen") and the rows above it.
    std::string paneState;
    int paneRows = 0;
    std::string autoFilter; // its ref, "A1:AT3"
    // Column (from 0) to its width as the file holds it.
    std::map<int, double> widths;
    std::string created;  // docProps/core.xml's dcterms:created
    std::string modified; // and dcterms:modified
};

XlsxBook ReadXlsx(const std::string& path);

} // namespace zbg::test
