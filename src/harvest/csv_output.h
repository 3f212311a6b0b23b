#pragma once

// The run's CSV file: one fixed header line, then one row of 46 quoted values per shop, in code
// page 932 with CR LF line ends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace zbg {

inline constexpr std::size_t kShopColumnCount = 46;

// The 46 values of one shop (CP932), in column order.
using ShopRecord = std::array<std::string, kShopColumnCount>;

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

// The header line without its line end: 46 quoted names, no trailing comma (CP932, 599 bytes).
const std::string& CsvHeader();

// The run's CSV file. Bytes reach the file only at a flush, and a flush that fails (a full disk)
// cuts the file back to what the flushes before it wrote and leaves the stream bad. The header and
// every row are flushed on their own, so the file holds whole rows only.
class CsvFileStream : public std::ostream {
public:
    CsvFileStream();
    ~CsvFileStream() override;
    CsvFileStream(const CsvFileStream&) = delete;
    CsvFileStream& operator=(const CsvFileStream&) = delete;

    // Creates or empties the file; the stream goes bad when that fails.
    void open(const std::string& path);
    // Opens an existing file cut back to its first length bytes, to write on after them; the
    // stream goes bad when the file is missing, shorter or cannot be cut.
    void openAt(const std::string& path, std::uint64_t length);
    // Flushes and waits until the file's bytes are on the disk; the stream goes bad when that fails.
    void syncToDisk();
    // Bytes of the file after the last flush.
    std::uint64_t length() const;
    bool is_open() const;
    // Flushes and closes; the stream goes bad when the flush fails.
    void close();

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
};

// Writes the header and CR LF, then flushes.
void WriteCsvHeader(std::ostream& out);

// Finishes one value: the ideographic space, "&amp;", "&nbsp;", "&#39;", "&lt;" and "&gt;" in
// this order, every occurrence, case ignored. So "&amp;lt;" ends as "<".
std::string DecodeEntities(std::string_view value);

// One data row with its CR LF: each value finished, a "'" put before a finished value that a
// spreadsheet would take for a formula (its first byte "=", "@", TAB or CR, or "+" or "-" with at
// least one more byte after it), a double quote inside doubled, then quoted and followed by a comma.
std::string FormatShopRow(const ShopRecord& record);

// Appends one row and flushes it on its own, so a file stream never holds part of a row.
void WriteShopRow(std::ostream& out, const ShopRecord& record);

} // namespace zbg
