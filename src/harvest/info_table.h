#pragma once

// The shop information table: a label cell ("<th" line) mapped to one CSV column, its value cell
// collected from the lines that follow.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp932.h"
#include "common/stop.h"
#include "harvest/csv_output.h"

namespace zbg {

// Column of a table label (CP932), compared whole with ASCII case ignored; the label is not
// trimmed. 6, 7, 8 (電話) or 10 to 37; nullopt for any other label.
std::optional<std::size_t> FindInfoColumn(const Cp932& label);

// The table rule for the label line at index: may set one column of record. The cell lines are
// not consumed; the caller goes on with index + 1.
void ReadInfoTableRow(const std::vector<std::string>& lines, std::size_t index, ShopRecord& record,
                      const StopToken& stop);

} // namespace zbg
