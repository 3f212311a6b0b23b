// The CSV writer: any 46 values make one row that reads back as the same 46 finished values, each
// that a spreadsheet would run as a formula behind an apostrophe.

#include "../fuzz_support.h"
#include "harvest/csv_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Bytes(data, size));
    ShopRecord record;
    bool wholeCp932 = true;
    for (std::size_t i = 0; i < record.size(); ++i) {
        record[i] = Cp932::FromBytes(pieces[i % pieces.size()]);
        wholeCp932 = wholeCp932 && fuzz::IsWholeCp932(record[i].bytes());
    }
    const std::string row(FormatShopRow(record, zbg::RowForm::Cp932));
    const auto values = fuzz::ParseCsvRow(row);
    fuzz::Check(values.has_value(), "the row has the CSV form");
    fuzz::Check(values->size() == kShopColumnCount, "the row holds 46 values");
    for (std::size_t i = 0; i < record.size(); ++i) {
        const std::string finished(DecodeEntities(record[i]).bytes());
        // A value a spreadsheet would run as a formula is written with an apostrophe before it.
        const bool formula =
            !finished.empty() && (std::string_view("=@\t\r").find(finished[0]) != std::string_view::npos ||
                                  ((finished[0] == '+' || finished[0] == '-') && finished.size() > 1));
        fuzz::Check((*values)[i] == (formula ? "'" + finished : finished), "each value reads back finished");
    }
    fuzz::Check(!wholeCp932 || fuzz::IsWholeCp932(row), "no lead byte loses its trail");
    return 0;
}
