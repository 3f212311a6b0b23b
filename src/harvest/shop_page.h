#pragma once

// The shop page reader: one shop page of the site turned into one CSV row.

#include <string>
#include <string_view>
#include <vector>

#include "harvest/csv_output.h"
#include "harvest/run_state.h"

namespace zbg {

// The walk over the lines of a loaded page (raw UTF-8 lines as served): fills record.
void ReadShopLines(const std::vector<std::string>& lines, ShopRecord& record, const StopToken& stop);

} // namespace zbg
