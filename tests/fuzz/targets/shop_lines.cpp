// The shop page reader over any entry and any lines: one row of 46 values, never a broken character.

#include "../fuzz_support.h"
#include "common/text.h"
#include "harvest/csv_output.h"
#include "harvest/shop_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    // Before the first 0xFF the entry's piece, before the second its intro, as the result reader
    // converts them; the rest is the page. Without 0xFF the whole input is the page.
    const std::string_view input = fuzz::Bytes(data, size);
    Cp932 piece;
    Cp932 intro;
    std::string_view page = input;
    const std::size_t first = input.find('\xFF');
    const std::size_t second = first == std::string_view::npos ? first : input.find('\xFF', first + 1);
    if (second != std::string_view::npos) {
        piece = PlainLine(input.substr(0, first));
        intro = TextLine(input.substr(first + 1, second - first - 1));
        page = input.substr(second + 1);
    }
    const std::string url = "https://site.example/" + std::string(piece.bytes()) + "/";
    const ShopRecord record = ReadShopRecord(piece, intro, url, SplitLines(page), fuzz::NeverStop());
    const auto values = fuzz::ParseCsvRow(FormatShopRow(record, zbg::RowForm::Cp932));
    fuzz::Check(values.has_value() && values->size() == kShopColumnCount, "the row holds 46 values");
    for (const std::string& value : *values) {
        fuzz::Check(fuzz::IsWholeCp932(value), "no lead byte loses its trail");
    }
    return 0;
}
