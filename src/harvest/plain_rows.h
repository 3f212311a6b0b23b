#pragma once

// Reads a working file in RowForm::Plain strictly, a row at a time, so that reading a long run
// holds one row in memory: the UTF-8 header line as the CSV file has it (46 quoted names, no
// trailing comma, CR LF), then rows of 46 values each written `"value",` (a double quote inside
// doubled) and CR LF.

#include <array>
#include <string>
#include <vector>

#include "common/posix_io.h"
#include "harvest/csv_output.h"

namespace zbg {

using PlainRow = std::array<std::string, kShopColumnCount>;

// The 46 column names of the header line, in UTF-8.
const PlainRow& PlainHeaderNames();

class PlainRowReader {
public:
    enum class Read {
        Row,
        End,
        Refused, // the file cannot be read, or is not in this form
    };

    // Opens the file and reads its header line; false when the file cannot be opened or does not
    // begin with that line.
    bool Open(const std::string& path);
    // The next row into row (its strings reused); End after the last whole row.
    Read Next(PlainRow& row);

private:
    int Get();
    int Peek();
    bool Fill();

    UniqueFd fd_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

} // namespace zbg
