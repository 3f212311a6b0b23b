/*
 * Reads an xlsx file back for tests. UnzipParts walks the zip's central directory to collect every
 * part by name, inflating compressed ones with zlib. ReadXlsx then checks each .xml and .rels part
 * for UTF-8 that XML 1.0 accepts, and picks values out by plain string search. Elements and
 * Attribute find start tags and their text by name, and Unescape decodes entities and the _xHHHH_
 * escapes afterwards. A cell's s attribute leads through cellXfs to a font, which tells bold
 * cells. The checks here throw std::runtime_error, while stoi, stoul and at() throw the standard
 * library's own exceptions.
 */
#include "xlsx_reader.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <zlib.h>

#include "temp_folder.h"

namespace zbg::test {

namespace {

// Reads size bytes at at as a little-endian number, starting from the last byte and shifting each
// earlier one in below it, so 50 4B 05 06 gives 0x06054b50. Throws before reading past the end.
std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size()) {
        throw std::runtime_error("zip: cut short");
    }
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Inflates raw deflate data, with no zlib header, as zip entries hold it (-MAX_WBITS). The output
// buffer is sized to the size the directory declares, and one Z_FINISH call must end the stream at
// exactly that many bytes.
std::string Inflate(std::string_view data, std::size_t size) {
    std::string out(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        throw std::runtime_error("zip: inflateInit2");
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.total_out != size) {
        throw std::runtime_error("zip: inflate failed");
    }
    return out;
}

// Code point cp as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    // One to four bytes, by range. For example 0xE9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Refuses what an XML parser would: bytes that are not UTF-8, and characters XML 1.0 may not hold.
void CheckXmlText(const std::string& name, std::string_view text) {
    // A lead byte from 0x80 to 0xC1 gets length 0: continuation bytes and overlong two-byte leads
    // are refused there. The mask 0x7F >> length keeps the lead's payload bits, so C3 A9 gives 3,
    // then (3 << 6) | 0x29 = 0xE9.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            throw std::runtime_error(name + ": not UTF-8");
        }
        std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                throw std::runtime_error(name + ": not UTF-8");
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // The ranges leave out the surrogates D800 to DFFF, FFFE, FFFF, control characters other
        // than tab, LF and CR, and anything above 10FFFF.
        const bool allowed = cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp < 0xD800) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!allowed) {
            throw std::runtime_error(name + ": a character XML may not hold");
        }
        i += length;
    }
}

// The key carries a leading space and =" so that name "r" does not match " ref=". Returns the raw
// value, still escaped, or empty when the attribute is absent.
std::string Attribute(std::string_view tag, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t start = at + key.size();
    return std::string(tag.substr(start, tag.find('"', start) - start));
}

// Each element named name: its start tag and its content (empty for an empty element).
std::vector<std::pair<std::string, std::string>> Elements(std::string_view xml, std::string_view name) {
    std::vector<std::pair<std::string, std::string>> found;
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::size_t at = 0;
    // The character after the name must end it, so searching for "c" skips "<col" and "<cellXfs".
    // An element's content runs from its start tag to the first matching close tag after it.
    while ((at = xml.find(open, at)) != std::string_view::npos) {
        const char after = xml[at + open.size()];
        if (after != ' ' && after != '>' && after != '/') {
            at += open.size();
            continue;
        }
        const std::size_t end = xml.find('>', at);
        const std::string tag(xml.substr(at, end - at + 1));
        // A start tag ending in "/>" is an empty element with no close tag to look for.
        if (xml[end - 1] == '/') {
            found.emplace_back(tag, "");
            at = end;
            continue;
        }
        const std::size_t stop = xml.find(close, end);
        found.emplace_back(tag, std::string(xml.substr(end + 1, stop - end - 1)));
        at = stop;
    }
    return found;
}

// XML's character references and entities, then a spreadsheet's "_xHHHH_" escapes.
std::string Unescape(std::string_view text) {
    // First pass: a few named entities and decimal or hex character references, so "&#x41;"
    // becomes 'A'. Any other entity throws.
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            plain += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == "amp") {
            plain += '&';
        } else if (entity == "lt") {
            plain += '<';
        } else if (entity == "gt") {
            plain += '>';
        } else if (entity == "quot") {
            plain += '"';
        } else if (entity == "apos") {
            plain += '\'';
        } else if (!entity.empty() && entity[0] == '#') {
            const bool hex = entity.size() > 1 && entity[1] == 'x';
            AppendUtf8(plain, static_cast<std::uint32_t>(
                                  std::stoul(std::string(entity.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10)));
        } else {
            throw std::runtime_error("xml: unknown entity");
        }
        i = semi;
    }
    std::string text2;
    // Second pass on the decoded text: "_x000D_" needs "_x", exactly four hex digits, then "_" at
    // i+6. The find_first_not_of test proves positions i+2 to i+5 are hex. Adding 6 plus the
    // loop's increment skips all seven characters.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain.compare(i, 2, "_x") == 0 && i + 7 <= plain.size() && plain[i + 6] == '_' &&
            plain.find_first_not_of("0123456789ABCDEFabcdef", i + 2) == i + 6) {
            AppendUtf8(text2, static_cast<std::uint32_t>(std::stoul(plain.substr(i + 2, 4), nullptr, 16)));
            i += 6;
        } else {
            text2 += plain[i];
        }
    }
    return text2;
}

// "AT12" to (11, 45).
std::pair<int, int> CellAt(const std::string& ref) {
    // Base-26 letters with A as 1: "AT" is 1*26+20 = 46, and then each part is shifted to count
    // from 0.
    int column = 0;
    std::size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        column = column * 26 + (ref[i] - 'A' + 1);
    }
    return {std::stoi(ref.substr(i)) - 1, column - 1};
}

// Looks up a required part, naming it in the error when it is missing.
std::string Part(const std::map<std::string, std::string>& parts, const std::string& name) {
    const auto found = parts.find(name);
    if (found == parts.end()) {
        throw std::runtime_error("xlsx: no part " + name);
    }
    return found->second;
}

} // namespace

std::map<std::string, std::string> UnzipParts(const std::string& zip) {
    // The end-of-central-directory record is at least 22 bytes. The scan goes back from the last
    // place it could start, to pass over a trailing comment, and stops at offset 0 instead of
    // wrapping.
    std::size_t end = zip.size() < 22 ? std::string::npos : zip.size() - 22;
    while (end != std::string::npos && Le(zip, end, 4) != 0x06054b50) {
        end = end == 0 ? std::string::npos : end - 1;
    }
    if (end == std::string::npos) {
        throw std::runtime_error("zip: no end of central directory");
    }
    // Entry count at offset 10 and the directory's start offset at 16 of that record.
    const std::uint32_t count = Le(zip, end + 10, 2);
    std::size_t at = Le(zip, end + 16, 4);
    std::map<std::string, std::string> parts;
    for (std::uint32_t n = 0; n < count; ++n) {
        if (Le(zip, at, 4) != 0x02014b50) {
            throw std::runtime_error("zip: bad central directory");
        }
        // Central header fields: method at 10, compressed size at 20, uncompressed size at 24,
        // name length at 28, local header offset at 42, and the name at 46.
        const std::uint32_t method = Le(zip, at + 10, 2);
        const std::uint32_t packed = Le(zip, at + 20, 4);
        const std::uint32_t size = Le(zip, at + 24, 4);
        const std::uint32_t nameLength = Le(zip, at + 28, 2);
        const std::uint32_t local = Le(zip, at + 42, 4);
        const std::string name = zip.substr(at + 46, nameLength);
        // The next entry follows the name, the extra field and the comment, whose lengths sit at
        // 30 and 32.
        at += 46 + nameLength + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
        if (Le(zip, local, 4) != 0x04034b50) {
            throw std::runtime_error("zip: bad local header");
        }
        // The data offset comes from the local header's own name and extra lengths, which can
        // differ from the central copy.
        const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
        if (data + packed > zip.size()) {
            throw std::runtime_error("zip: cut short");
        }
        const std::string_view bytes(zip.data() + data, packed);
        // Method 0 is stored as is, and any other method goes to Inflate. A repeated name keeps
        // the last entry.
        parts[name] = method == 0 ? std::string(bytes) : Inflate(bytes, size);
    }
    return parts;
}

XlsxBook ReadXlsx(const std::string& path) {
    const std::map<std::string, std::string> parts = UnzipParts(ReadFile(path));
    // Every XML and relationship part is checked, not only the ones read below.
    for (const auto& [name, bytes] : parts) {
        if (name.ends_with(".xml") || name.ends_with(".rels")) {
            CheckXmlText(name, bytes);
        }
    }
    XlsxBook book;
    for (const auto& [tag, content] : Elements(Part(parts, "xl/workbook.xml"), "sheet")) {
        book.sheetNames.push_back(Unescape(Attribute(tag, "name")));
    }
    std::vector<std::string> shared;
    if (parts.count("xl/sharedStrings.xml") != 0) {
        // Each si may split its text across several t runs, as rich text does. They are joined
        // first and unescaped once.
        for (const auto& [tag, content] : Elements(parts.at("xl/sharedStrings.xml"), "si")) {
            std::string text;
            for (const auto& [t, piece] : Elements(content, "t")) {
                text += piece;
            }
            shared.push_back(Unescape(text));
        }
    }
    const std::string styles = Part(parts, "xl/styles.xml");
    std::vector<bool> boldFonts;
    // Fonts are listed in file order, so an index here is a fontId.
    for (const auto& [tag, content] : Elements(styles, "font")) {
        boldFonts.push_back(content.find("<b/>") != std::string::npos);
    }
    std::vector<int> xfFonts;
    // Only cellXfs is read, because cellStyleXfs also holds xf elements. Its first occurrence
    // gives the list a cell's s indexes.
    for (const auto& [tag, content] : Elements(Elements(styles, "cellXfs").at(0).second, "xf")) {
        xfFonts.push_back(std::stoi(Attribute(tag, "fontId")));
    }
    // Only the first worksheet part is read.
    const std::string sheet = Part(parts, "xl/worksheets/sheet1.xml");
    for (const auto& [tag, content] : Elements(sheet, "c")) {
        const std::pair<int, int> at = CellAt(Attribute(tag, "r"));
        const std::string type = Attribute(tag, "t");
        std::string text;
        for (const auto& [t, piece] : Elements(content, "t")) {
            text += piece;
        }
        if (type == "inlineStr") {
            book.cells[at] = Unescape(text);
        } else if (type == "s") {
            // A shared-string cell's v is an index into shared, whose entries are already
            // unescaped.
            book.cells[at] = shared.at(std::stoul(Elements(content, "v").at(0).second));
        } else {
            throw std::runtime_error("xlsx: a cell that is not text");
        }
        const std::string style = Attribute(tag, "s");
        // A cell with no s attribute is never bold. Otherwise s picks an xf, and its fontId picks
        // the font.
        if (!style.empty() && boldFonts.at(static_cast<std::size_t>(xfFonts.at(std::stoul(style))))) {
            book.boldCells.insert(at);
        }
    }
    // If there are several panes, the last one wins. No ySplit means no frozen rows.
    for (const auto& [tag, content] : Elements(sheet, "pane")) {
        book.paneState = Attribute(tag, "state");
        const std::string rows = Attribute(tag, "ySplit");
        book.paneRows = rows.empty() ? 0 : std::stoi(rows);
    }
    for (const auto& [tag, content] : Elements(sheet, "autoFilter")) {
        book.autoFilter = Attribute(tag, "ref");
    }
    for (const auto& [tag, content] : Elements(sheet, "col")) {
        // min and max count columns from 1, so min=2 max=3 width=12.5 sets widths[1] and
        // widths[2].
        for (int column = std::stoi(Attribute(tag, "min")); column <= std::stoi(Attribute(tag, "max")); ++column) {
            book.widths[column - 1] = std::stod(Attribute(tag, "width"));
        }
    }
    const std::string core = Part(parts, "docProps/core.xml");
    // The raw element text, not unescaped. at(0) throws when the element is absent.
    book.created = Elements(core, "dcterms:created").at(0).second;
    book.modified = Elements(core, "dcterms:modified").at(0).second;
    return book;
}

} // namespace zbg::test
