/*
 * Checks that a written xlsx file is a complete zip archive and that its sheet holds the expected
 * number of rows. WorkbookIsWhole finds the end-of-directory record in the file's tail and walks
 * each central directory entry. For each entry it reads the local header and feeds the part
 * through ReadPart into a PartText, which tracks size, CRC-32, the first and last bytes and the
 * row end tags. A part passes when its size and CRC match the directory, each XML or rels part
 * ends with its root's close tag, and the sheet part's row count matches. Every read uses pread at
 * an absolute offset, so the descriptor's position plays no part.
 */
#include "harvest/workbook_check.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace zbg {

namespace {

// Zip record signatures, compared as little-endian values.
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kChunk = 64 * 1024;
// The only part whose rows are counted.
constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
constexpr std::string_view kRowEnd = "</row>";

// Reads an unsigned little-endian value of size bytes starting at at; the caller must make sure
// they exist. Example: bytes 01 02 give 0x0201.
std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Reads exactly length bytes, retrying short reads; end of file or an error gives false.
bool ReadAt(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// What one part's inflated bytes show: their size and CRC-32, the start (for the root's name), the
// end and the rows' end tags.
class PartText {
public:
    void Add(std::string_view bytes) {
        size_ += bytes.size();
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        // head_ keeps the first 512 bytes, enough to find the root element after the XML
        // declaration.
        if (head_.size() < 512) {
            head_ += bytes.substr(0, 512 - head_.size());
        }
        // The tail keeps enough for the root's end tag and a row end tag split across chunks.
        tail_ += bytes;
        // Searches only the new bytes plus the 5 bytes kept just before them, so a </row> split
        // across chunks is counted once and none is counted twice. Example: 10 new bytes on a
        // 256-byte tail make 266, and the search starts at 251.
        const std::size_t from =
            tail_.size() > bytes.size() + kRowEnd.size() - 1 ? tail_.size() - bytes.size() - (kRowEnd.size() - 1) : 0;
        for (std::size_t at = tail_.find(kRowEnd, from); at != std::string::npos; at = tail_.find(kRowEnd, at + 1)) {
            ++rows_;
        }
        // Trimmed to its last 256 bytes only after the count, which still leaves the 5 bytes the
        // next search reaches back for.
        if (tail_.size() > 256) {
            tail_.erase(0, tail_.size() - 256);
        }
    }
    std::uint64_t Size() const { return size_; }
    uLong Crc() const { return crc_; }
    std::uint64_t Rows() const { return rows_; }
    // The last thing in the part is the end tag of the element the part begins with.
    bool EndsWithItsRoot() const {
        // Skips an XML declaration when there is one; the root is the first tag after it.
        std::size_t at = head_.find("?>");
        at = head_.find('<', at == std::string::npos ? 0 : at + 2);
        if (at == std::string::npos) {
            return false;
        }
        // The root's name ends at whitespace, a slash or >.
        const std::size_t end = head_.find_first_of(" \t\r\n/>", at + 1);
        if (end == std::string::npos) {
            return false;
        }
        const std::string close = "</" + head_.substr(at + 1, end - at - 1) + ">";
        const std::size_t last = tail_.find_last_not_of(" \t\r\n");
        // Trailing whitespace is ignored. Example: a part that begins with <worksheet xmlns=...>
        // must end with </worksheet>.
        return last != std::string::npos && last + 1 >= close.size() &&
               tail_.compare(last + 1 - close.size(), close.size(), close) == 0;
    }

private:
    std::uint64_t size_ = 0;
    // crc32's starting value.
    uLong crc_ = crc32(0, nullptr, 0);
    std::uint64_t rows_ = 0;
    std::string head_;
    std::string tail_;
};

// Inflates (or copies, when stored) the packed bytes at offset into text.
bool ReadPart(int fd, std::uint64_t offset, std::uint64_t packed, std::uint32_t method, PartText& text) {
    std::string in;
    // Method 0 means stored: the bytes are added as they are, one chunk at a time.
    if (method == 0) {
        for (std::uint64_t done = 0; done < packed; done += in.size()) {
            if (!ReadAt(fd, offset + done, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, packed - done)),
                        in)) {
                return false;
            }
            text.Add(in);
        }
        return true;
    }
    if (method != Z_DEFLATED) {
        return false;
    }
    z_stream stream{};
    // Negative window bits select raw deflate data with no zlib header, as zip parts hold.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    std::vector<char> out(kChunk);
    int state = Z_OK;
    std::uint64_t done = 0;
    while (state != Z_STREAM_END) {
        // More input is read only when the last chunk is used up. Once all packed bytes are read,
        // a stream that has not ended fails the part.
        if (stream.avail_in == 0) {
            if (done == packed ||
                !ReadAt(fd, offset + done, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, packed - done)),
                        in)) {
                break;
            }
            done += in.size();
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = static_cast<uInt>(in.size());
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        state = inflate(&stream, Z_NO_FLUSH);
        // Any result other than Z_OK or Z_STREAM_END ends the loop and fails the part.
        if (state != Z_OK && state != Z_STREAM_END) {
            break;
        }
        text.Add(std::string_view(out.data(), out.size() - stream.avail_out));
    }
    inflateEnd(&stream);
    return state == Z_STREAM_END;
}

} // namespace

bool WorkbookIsWhole(int fd, std::uint64_t rowCount) {
    struct stat info {};
    // 22 bytes is the smallest end-of-directory record, so a shorter file cannot pass.
    if (::fstat(fd, &info) != 0 || info.st_size < 22) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The directory's end: 22 bytes and a comment of at most 64 KiB.
    const std::uint64_t from = size > 22 + 0xFFFF ? size - 22 - 0xFFFF : 0;
    std::string end;
    if (!ReadAt(fd, from, static_cast<std::size_t>(size - from), end)) {
        return false;
    }
    // Searches backwards for the signature, starting at the last place where a whole record fits.
    std::size_t at = end.size() - 22;
    while (Le(end, at, 4) != kEndOfDirectory) {
        if (at == 0) {
            return false;
        }
        --at;
    }
    // The entry count, directory size and directory offset come from the record's fields at 10, 12
    // and 16.
    const std::uint32_t count = Le(end, at + 10, 2);
    std::string directory;
    if (!ReadAt(fd, Le(end, at + 16, 4), Le(end, at + 12, 4), directory)) {
        return false;
    }
    bool sheetSeen = false;
    std::size_t entry = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        // Each entry is 46 fixed bytes followed by its name, extra field and comment; an entry
        // that runs past the directory fails.
        if (entry + 46 > directory.size() || Le(directory, entry, 4) != kDirectoryEntry) {
            return false;
        }
        const std::uint32_t nameLength = Le(directory, entry + 28, 2);
        if (entry + 46 + nameLength > directory.size()) {
            return false;
        }
        const std::string name = directory.substr(entry + 46, nameLength);
        const std::uint32_t method = Le(directory, entry + 10, 2);
        const std::uint32_t crc = Le(directory, entry + 16, 4);
        const std::uint32_t packed = Le(directory, entry + 20, 4);
        const std::uint32_t unpacked = Le(directory, entry + 24, 4);
        const std::uint32_t local = Le(directory, entry + 42, 4);
        // Moves past this entry's name, extra field and comment to reach the next entry.
        entry += 46 + nameLength + Le(directory, entry + 30, 2) + Le(directory, entry + 32, 2);

        std::string header;
        if (!ReadAt(fd, local, 30, header) || Le(header, 0, 4) != kLocalHeader) {
            return false;
        }
        PartText text;
        // The data starts after the 30-byte local header plus that header's own name and extra
        // lengths, which may differ from the directory's.
        if (!ReadPart(fd, local + 30 + Le(header, 26, 2) + Le(header, 28, 2), packed, method, text) ||
            text.Size() != unpacked || text.Crc() != crc) {
            return false;
        }
        // Each XML and relationship part must end with its root's close tag, which a cut-off part
        // would lack.
        if ((name.ends_with(".xml") || name.ends_with(".rels")) && !text.EndsWithItsRoot()) {
            return false;
        }
        if (name == kSheetPart) {
            sheetSeen = true;
            // The sheet's </row> count must equal the count the caller expects.
            if (text.Rows() != rowCount) {
                return false;
            }
        }
    }
    // An archive with no sheet part fails even when everything else matches.
    return sheetSeen;
}

} // namespace zbg
