#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/harvest_cli.h"
#include "common/program_folder.h"
#include "common/stop.h"
#include "common/text.h"
#include "refusing_port.h"
#include "test_site.h"

namespace zbg::test {

// A stop request the test raises itself, as a signal handler would.
class TestInterrupt final : public StopToken {
public:
    bool StopRequested() const override { return raised.load(); }
    std::atomic<bool> raised{false};
};

// zbg-harvest as the tests run it: its texts into the given streams, its files in folder, no
// pauses between pages.
inline CliEnvironment TestCliEnvironment(const std::string& folder, std::ostream& out, std::ostream& err) {
    CliEnvironment env;
    env.out = &out;
    env.err = &err;
    env.programFolder = ProgramFolder(folder);
    env.resultPauseMs = 0;
    env.shopPauseMs = 0;
    return env;
}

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
