#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "refusing_port.h"
#include "test_site.h"

namespace zbg::test {

// The lines of a CSV file; the file must end with CR LF, else a last partial line is kept apart
// as "<partial>..." so that a comparison shows it.
inline std::vector<std::string> CsvLines(std::string_view csv) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = csv.find("\r\n"); end != std::string_view::npos; end = csv.find("\r\n", start)) {
        lines.emplace_back(csv.substr(start, end - start));
        start = end + 2;
    }
    if (start < csv.size()) {
        lines.push_back("<partial>" + std::string(csv.substr(start)));
    }
    return lines;
}

// A whole data row of the given shop: 46 quoted values, each followed by a comma.
inline bool IsWholeRow(const std::string& row, std::string_view shopId) {
    if (row.rfind("\"" + std::string(shopId) + "\",", 0) != 0 || row.size() < 2 ||
        row.substr(row.size() - 2) != "\",") {
        return false;
    }
    int values = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] != '"') {
            continue;
        }
        if (quoted && i + 1 < row.size() && row[i + 1] == '"') {
            ++i; // a doubled quote inside a value
            continue;
        }
        quoted = !quoted;
        values += quoted ? 1 : 0;
    }
    return !quoted && values == 46;
}

} // namespace zbg::test
