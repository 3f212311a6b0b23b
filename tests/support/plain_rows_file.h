#pragma once

// A working file in RowForm::Plain made by hand, as a run writes it: the CSV file's header line in
// UTF-8, then rows of `"value",` 46 times and CR LF.

#include <string>
#include <string_view>
#include <vector>

#include "common/cp932.h"
#include "harvest/csv_output.h"

namespace zbg::test {

inline std::string PlainHeaderLine() {
    return CsvHeaderLine(RowForm::Plain);
}

// One row; values past the ones given are empty.
inline std::string PlainRowLine(const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        line += '"';
        for (const char c : column < values.size() ? std::string_view(values[column]) : std::string_view()) {
            line += c;
            if (c == '"') {
                line += '"';
            }
        }
        line += "\",";
    }
    return line + "\r\n";
}

inline std::string PlainFile(const std::vector<std::vector<std::string>>& rows) {
    std::string text = PlainHeaderLine();
    for (const auto& row : rows) {
        text += PlainRowLine(row);
    }
    return text;
}

} // namespace zbg::test
