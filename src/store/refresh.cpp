#include "store/refresh.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fetch.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"

namespace zbg {

namespace {

using Lines = std::vector<std::string>;

constexpr int kPrefectureCount = 47;
constexpr int kGenreCount = 17;

std::string Sjis(std::u8string_view utf8) {
    return Utf8ToCp932(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// Fixed texts of the pages and of the progress, in CP932.
struct Words {
    std::string allAreas = Sjis(u8"エリアすべて");
    std::string allGenres = Sjis(u8"ジャンルすべて");
    std::string genreHeading = Sjis(u8"ジャンルから探す");
    std::string feature = Sjis(u8"特集");
    std::string fetched = Sjis(u8" 取得");
};

const Words& PageWords() {
    static const Words words;
    return words;
}

std::string ProgressText(int number, int total) {
    return std::to_string(number) + "/" + std::to_string(total) + PageWords().fetched;
}

// Fetches one page into the page file and reads it as lines. The file is removed first, so a
// fetch that fails leaves no file and never an earlier page in its place.
Lines FetchPage(const RefreshContext& context, const std::string& url) {
    const std::string file = context.programFolder + "tmp.dat";
    PageFetcher fetcher(context.limits);
    Lines lines;
    const FetchResult result = fetcher.Fetch(url, file);
    if (result.outcome == FetchOutcome::LocalError) {
        throw PageFileError(Sjis(u8"ページファイルを削除できません: ") + file, url, file);
    }
    if (!LoadLines(file, lines)) {
        throw PageFileError(Sjis(u8"ページを取得できませんでした: ") + url, url, file);
    }
    return lines;
}

// The text between the first two occurrences of mark; false when there are fewer than two.
bool TextBetween(const std::string& text, std::string_view mark, std::string& between) {
    const std::size_t first = FindText(text, mark);
    if (first == std::string::npos) {
        return false;
    }
    const std::size_t start = first + mark.size();
    const std::size_t second = FindText(text, mark, start);
    if (second == std::string::npos) {
        return false;
    }
    between = text.substr(start, second - start);
    return true;
}

// Top page: every link line "<dd>...href="/SA.../"...>name<" gives a prefecture its path piece.
void ReadTopPage(Database& db, const Lines& lines) {
    for (const std::string& line : lines) {
        const std::string head = Head4(line);
        if (head.size() < 4 || head.compare(1, 3, "dd>") != 0 || !ContainsText(line, "=\"/SA")) {
            continue;
        }
        const std::string plain = PlainLine(line);
        std::string segment;
        if (!TextBetween(plain, "/", segment)) {
            continue;
        }
        const std::string name = TrimText(StripTags(plain));
        // A link without text would be the prefix of every prefecture's name.
        if (name.empty()) {
            continue;
        }
        if (db.PrefectureNameExists(name)) {
            db.SetPrefecturePath(name, "/" + segment + "/");
        }
    }
}

// Prefecture page: an entry is a "<la...samaSelectLinkBox" line, its name on the next line and its
// code in the value of the line after that.
void ReadPrefecturePage(Database& db, int areaNum, const std::string& areaId, const Lines& lines) {
    int groupNum = 0;
    for (std::size_t j = 0; j + 1 < lines.size(); ++j) {
        if (!StartsWithTrimmed(lines[j], "<la") || !ContainsText(lines[j], "samaSelectLinkBox")) {
            continue;
        }
        const std::string nameLine = PlainLine(lines[j + 1]);
        if (ContainsText(nameLine, PageWords().allAreas)) {
            continue;
        }
        if (ContainsText(nameLine, PageWords().allGenres)) {
            return;
        }
        if (j + 2 >= lines.size()) {
            continue;
        }
        const std::string valueLine = PlainLine(lines[j + 2]);
        const std::size_t at = FindText(valueLine, "value=");
        if (at == std::string::npos) {
            continue;
        }
        std::string code = valueLine.substr(at);
        code = ReplaceAllNoCase(code, "value=", "");
        code = ReplaceAllNoCase(code, "\"", "");
        code = ReplaceAllNoCase(code, "/>", "");
        code = TrimText(code);
        ++groupNum;
        db.InsertSubArea(areaNum, groupNum, TrimText(StripTags(nameLine)), areaId + code + "/");
    }
}

// Genre list under the heading at line `heading`: "<li" items up to a "</s" or "</u" line or the
// end of the page.
void ReadGenreList(Database& db, int dishKey, const std::string& dishId, const Lines& lines, std::size_t heading) {
    int dishSubKey = 0;
    for (std::size_t j = heading + 1; j < lines.size(); ++j) {
        const std::string& line = lines[j];
        if (StartsWithTrimmed(line, "</s") || StartsWithTrimmed(line, "</u")) {
            return;
        }
        if (!StartsWithTrimmed(line, "<li")) {
            continue;
        }
        const std::string plain = PlainLine(line);
        std::string value;
        if (!TextBetween(plain, "\"", value)) {
            continue;
        }
        ++dishSubKey;
        db.InsertDish(dishKey, dishSubKey, TrimText(StripTags(plain)), dishId + value);
    }
}

void ReadGenrePage(Database& db, int dishKey, const std::string& dishId, const Lines& lines) {
    for (std::size_t j = 0; j < lines.size(); ++j) {
        if (StartsWithTrimmed(lines[j], "<h1")) {
            // No trim after the word is removed: the name keeps what stood around it.
            const std::string name = ReplaceAllNoCase(TrimText(TextLine(lines[j])), PageWords().feature, "");
            db.InsertDish(dishKey, 0, name, dishId);
        } else if (StartsWithTrimmed(lines[j], "<h3") && TrimText(TextLine(lines[j])) == PageWords().genreHeading) {
            ReadGenreList(db, dishKey, dishId, lines, j);
            return;
        }
    }
}

std::string GenrePath(int dishKey) {
    char code[8];
    std::snprintf(code, sizeof code, "%03d", dishKey);
    return std::string("/G") + code + "/";
}

} // namespace

PageFileError::PageFileError(const std::string& message, std::string url, std::string path)
    : std::runtime_error(message), url_(std::move(url)), path_(std::move(path)) {}

void RefreshAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    db.ClearSubAreas();
    ReadTopPage(db, FetchPage(context, TopPageUrl(context.baseUrl)));
    for (int areaNum = 1; areaNum <= kPrefectureCount; ++areaNum) {
        const std::string areaId = db.ReadPrefecturePathByNum(areaNum);
        if (areaId.empty()) {
            continue;
        }
        ReadPrefecturePage(db, areaNum, areaId, FetchPage(context, PrefecturePageUrl(context.baseUrl, areaId)));
        if (progress) {
            progress(ProgressText(areaNum, kPrefectureCount));
        }
    }
}

void RefreshGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress) {
    db.ClearDishes();
    for (int dishKey = 1; dishKey <= kGenreCount; ++dishKey) {
        const std::string dishId = GenrePath(dishKey);
        ReadGenrePage(db, dishKey, dishId, FetchPage(context, GenrePageUrl(context.baseUrl, dishKey)));
        if (progress) {
            progress(ProgressText(dishKey, kGenreCount));
        }
    }
}

} // namespace zbg
