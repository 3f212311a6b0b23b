#include "store/master_pages.h"

#include <cstdio>
#include <string_view>

#include "common/text.h"

namespace zbg {

namespace {

Cp932 Sjis(std::u8string_view utf8) {
    return ToCp932(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// Fixed texts of the pages, in CP932.
struct Words {
    Cp932 allAreas = Sjis(u8"エリアすべて");
    Cp932 allGenres = Sjis(u8"ジャンルすべて");
    Cp932 genreHeading = Sjis(u8"ジャンルから探す");
    Cp932 feature = Sjis(u8"特集");
};

const Words& PageWords() {
    static const Words words;
    return words;
}

// The store takes the names in UTF-8, as its file holds them, and the ids as CP932 bytes.
std::string Name(const Cp932& text) {
    return ToUtf8(text);
}
std::string Bytes(const Cp932& text) {
    return std::string(text.bytes());
}

// The text between the first two occurrences of mark; false when there are fewer than two.
bool TextBetween(const Cp932& text, Cp932Piece mark, Cp932& between) {
    const std::size_t first = FindText(text, mark);
    if (first == std::string::npos) {
        return false;
    }
    const std::size_t start = first + mark.bytes().size();
    const std::size_t second = FindText(text, mark, start);
    if (second == std::string::npos) {
        return false;
    }
    between = text.substr(start, second - start);
    return true;
}

// Genre list under the heading at line `heading`: "<li" items up to a "</s" or "</u" line or the
// end of the page.
void ReadGenreList(int dishKey, const std::string& dishId, const std::vector<std::string>& lines, std::size_t heading,
                   std::vector<DishEntry>& rows) {
    int dishSubKey = 0;
    for (std::size_t j = heading + 1; j < lines.size(); ++j) {
        const std::string& line = lines[j];
        if (StartsWithTrimmed(line, "</s") || StartsWithTrimmed(line, "</u")) {
            return;
        }
        if (!StartsWithTrimmed(line, "<li")) {
            continue;
        }
        const Cp932 plain = PlainLine(line);
        Cp932 value;
        if (!TextBetween(plain, "\"", value)) {
            continue;
        }
        ++dishSubKey;
        rows.push_back(DishEntry{dishKey, dishSubKey, Name(TrimText(StripTags(plain))), dishId + Bytes(value)});
    }
}

} // namespace

std::string GenrePath(int dishKey) {
    char code[16];
    std::snprintf(code, sizeof code, "%03d", dishKey);
    return std::string("/G") + code + "/";
}

// Every link line "<dd>...href="/SA.../"...>name<" gives a prefecture its path piece.
std::vector<PrefectureLink> ReadTopPage(const std::vector<std::string>& lines) {
    std::vector<PrefectureLink> links;
    for (const std::string& line : lines) {
        const std::string head = Head4(line);
        if (head.size() < 4 || head.compare(1, 3, "dd>") != 0 || !ContainsText(line, "=\"/SA")) {
            continue;
        }
        const Cp932 plain = PlainLine(line);
        Cp932 segment;
        if (!TextBetween(plain, "/", segment)) {
            continue;
        }
        const Cp932 name = TrimText(StripTags(plain));
        // A link without text would be the prefix of every prefecture's name.
        if (name.empty()) {
            continue;
        }
        links.push_back(PrefectureLink{Name(name), "/" + Bytes(segment) + "/"});
    }
    return links;
}

// An entry is a "<la...samaSelectLinkBox" line, its name on the next line and its code in the
// value of the line after that.
std::vector<SubAreaEntry> ReadPrefecturePage(const std::string& areaId, const std::vector<std::string>& lines) {
    std::vector<SubAreaEntry> rows;
    for (std::size_t j = 0; j + 1 < lines.size(); ++j) {
        if (!StartsWithTrimmed(lines[j], "<la") || !ContainsText(lines[j], "samaSelectLinkBox")) {
            continue;
        }
        const Cp932 nameLine = PlainLine(lines[j + 1]);
        if (ContainsText(nameLine, PageWords().allAreas)) {
            continue;
        }
        if (ContainsText(nameLine, PageWords().allGenres)) {
            break;
        }
        if (j + 2 >= lines.size()) {
            continue;
        }
        const Cp932 valueLine = PlainLine(lines[j + 2]);
        const std::size_t at = FindText(valueLine, "value=");
        if (at == std::string::npos) {
            continue;
        }
        Cp932 code = valueLine.substr(at);
        code = ReplaceAllNoCase(code, "value=", "");
        code = ReplaceAllNoCase(code, "\"", "");
        code = ReplaceAllNoCase(code, "/>", "");
        code = TrimText(code);
        const int groupNum = static_cast<int>(rows.size()) + 1;
        rows.push_back(SubAreaEntry{groupNum, Name(TrimText(StripTags(nameLine))), areaId + Bytes(code) + "/"});
    }
    return rows;
}

std::vector<DishEntry> ReadGenrePage(int dishKey, const std::vector<std::string>& lines) {
    const std::string dishId = GenrePath(dishKey);
    std::vector<DishEntry> rows;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        if (StartsWithTrimmed(lines[j], "<h1")) {
            // No trim after the word is removed: the name keeps what stood around it.
            rows.push_back(DishEntry{
                dishKey, 0, Name(ReplaceAllNoCase(TrimText(TextLine(lines[j])), PageWords().feature, "")), dishId});
        } else if (StartsWithTrimmed(lines[j], "<h3") && TrimText(TextLine(lines[j])) == PageWords().genreHeading) {
            ReadGenreList(dishKey, dishId, lines, j, rows);
            break;
        }
    }
    return rows;
}

} // namespace zbg
