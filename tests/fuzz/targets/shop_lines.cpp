// The shop page reader over any lines: one row of 46 values, never a broken character.

#include "../fuzz_support.h"
#include "common/text.h"
#include "harvest/csv_output.h"
#include "harvest/shop_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    const std::vector<std::string> lines = SplitLines(fuzz::Bytes(data, size));
    ShopRecord record;
    ReadShopLines(lines, record, fuzz::NeverStop());
    const auto values = fuzz::ParseCsvRow(FormatShopRow(record));
    fuzz::Check(values.has_value() && values->size() == kShopColumnCount, "the row holds 46 values");
    for (const std::string& value : *values) {
        fuzz::Check(fuzz::IsWholeCp932(value), "no lead byte loses its trail");
    }
    return 0;
}
