#pragma once

// The run's CSV file: one fixed header line, then one row of 46 quoted values per shop, in code
// page 932 with CR LF line ends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/cp932.h"
#include "common/page_text.h"
#include "common/result.h"
#include "harvest/output_kind.h"

namespace zbg {

inline constexpr std::size_t kShopColumnCount = 46;

// The 46 values of one shop, in column order.
using ShopRecord = std::array<PageText, kShopColumnCount>;

// Columns the readers fill by name; the table rows fill 6, 7 and 10 to 37 by label.
enum ShopColumn : std::size_t {
    kColShopId = 0,
    kColShopName = 1,
    kColShopNameKana = 2,
    kColGenre = 3,
    kColArea = 4,
    kColIntro = 5,
    kColAddress = 6,
    kColAccess = 7,
    kColPhone1 = 8,
    kColPhone2 = 9,
    kColPointUse = 15,
    kColWedding = 36,
    kColInfection = 38,
    kColReviewCount = 39,
    kColSource = 40,
    kColUpdated = 41,
    kColLatitude = 42,
    kColLongitude = 43,
    kColHomepage = 44,
    kColDetailUrl = 45,
};

// The header line without its line end: 46 quoted names, no trailing comma (599 bytes).
const Cp932& CsvHeader();
// The header line with its CR LF, as a file of the form begins (after a byte order mark in UTF-8).
const std::string& CsvHeaderLine(RowForm form);

// The run's CSV file. Bytes reach the file only at a flush, and a flush that fails (a full disk)
// cuts the file back to what the flushes before it wrote; every write after it fails too. The
// header and every row are flushed on their own, so the file holds whole rows only. Every failure
// is a LocalFile error.
class CsvFileStream {
public:
    CsvFileStream();
    ~CsvFileStream();
    CsvFileStream(const CsvFileStream&) = delete;
    CsvFileStream& operator=(const CsvFileStream&) = delete;

    // Creates or empties the file.
    Result<void> open(const std::string& path);
    // Opens an existing file cut back to its first length bytes, to write on after them; fails when
    // the file is missing, shorter or cannot be cut.
    Result<void> openAt(const std::string& path, std::uint64_t length);
    // Appends bytes and flushes them as one piece: all of them land, or the file is cut back.
    Result<void> write(std::string_view bytes);
    // Waits until the file's bytes are on the disk.
    Result<void> syncToDisk();
    // Bytes of the file after the last flush.
    std::uint64_t length() const;
    bool is_open() const;
    // Closes; fails when a write before it failed, so a caller that only checks here learns of it.
    Result<void> close();

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
};

// Writes the header line of the form as one flush.
Result<void> WriteCsvHeader(CsvFileStream& out, RowForm form);

// Finishes one value: the ideographic space, "&amp;", "&nbsp;", "&#39;", "&lt;" and "&gt;" in
// this order, every occurrence, case ignored. So "&amp;lt;" ends as "<".
PageText DecodeEntities(const PageText& value);

// One data row with its CR LF, in the form's encoding: each value finished, a "'" put before a
// finished value that a spreadsheet would take for a formula (its first byte "=", "@", TAB or CR, or
// "+" or "-" with at least one more byte after it; not in RowForm::Plain), a double quote inside
// doubled, then quoted and followed by a comma.
std::string FormatShopRow(const ShopRecord& record, RowForm form);

} // namespace zbg
