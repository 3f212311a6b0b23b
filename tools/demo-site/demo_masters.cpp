// Master pages: the top page and the prefecture and genre pages that list areas and genres.

#include "demo_data.h"
#include "demo_parts.h"

namespace zbg::demo::detail {
namespace {

// Emits one list item holding a labelled radio input. The label text, the input's name and its
// value are written as given, so callers must pass values already fit for an HTML attribute.
void AddSelectBox(Page& page, const std::string& name, const char* field, const std::string& value) {
    page.Add(2, "<li>");
    page.Add(3, "<label class=\"samaSelectLinkBox\">");
    page.Add(4, "<span class=\"samaSelectName\">" + name + "</span>");
    page.Add(4, std::string("<input type=\"radio\" name=\"") + field + "\" value=\"" + value + "\" />");
    page.Add(3, "</label>");
    page.Add(2, "</li>");
}

} // namespace

// Builds the top page: one definition list per region, linking each prefecture from
// firstPrefecture to lastPrefecture inclusive, then one list linking every genre from 1 to
// kGenreCount.
std::string TopPageBody(std::uint64_t seed) {
    Page page;
    OpenDocument(page, "グルメ・レストラン検索");
    OpenBody(page);
    page.Add(1, "<h1 class=\"topTitle\">エリアからお店を探す</h1>");
    for (const RegionInfo& region : Regions()) {
        page.Add(1, "<dl class=\"prefList\">");
        page.Add(2, std::string("<dt>") + region.name + "</dt>");
        for (int n = region.firstPrefecture; n <= region.lastPrefecture; ++n) {
            page.Add(2, "<dd><a href=\"" + PrefecturePath(n) + "\">" + Prefecture(n).shortName + "</a></dd>");
        }
        page.Add(1, "</dl>");
    }
    page.Add(1, "<h2 class=\"topTitle\">ジャンルからお店を探す</h2>");
    page.Add(1, "<dl class=\"genreList\">");
    page.Add(2, "<dt>ジャンル</dt>");
    for (int k = 1; k <= kGenreCount; ++k) {
        page.Add(2, "<dd><a href=\"" + GenrePath(k) + "\">" + Genre(k).name + "</a></dd>");
    }
    page.Add(1, "</dl>");
    CloseDocument(page);
    // The line-ending key mixes the seed with the hash of "/", so the top page's CR LF and LF
    // pattern repeats on every call with the same seed.
    return page.Finish(Mix(seed) ^ HashText("/"));
}

// Lists radio choices in this order: the whole prefecture, one per sub-area, all genres, then one
// per genre. pref must name an existing prefecture, because its info is read without a check.
std::string PrefecturePageBody(std::uint64_t seed, int pref) {
    const PrefectureInfo& info = Prefecture(pref);
    Page page;
    OpenDocument(page, std::string(info.shortName) + "のグルメ・レストラン");
    OpenBody(page);
    page.Add(1, "<h1 class=\"areaTitle\">" + std::string(info.shortName) + "のグルメ・レストラン</h1>");
    page.Add(1, "<h3 class=\"samaSelectTitle\">エリアを選ぶ</h3>");
    page.Add(1, "<ul class=\"samaSelectList\">");
    // The whole-prefecture value is "SA" plus two digits, so prefecture 7 gives "SA07", the same
    // segment ParsePrefecture accepts.
    AddSelectBox(page, std::string(info.shortName) + "エリアすべて", "sa", "SA" + Digits(pref, 2));
    for (int s = 1; s <= SubAreaCount(pref); ++s) {
        AddSelectBox(page, info.subAreas[static_cast<std::size_t>(s - 1)].name, "sa", SubAreaCode(pref, s));
    }
    page.Add(1, "</ul>");
    page.Add(1, "<h3 class=\"samaSelectTitle\">ジャンルを選ぶ</h3>");
    page.Add(1, "<ul class=\"samaSelectList\">");
    // "lst" is the value the search parser reads as every genre.
    AddSelectBox(page, "ジャンルすべて", "genre", "lst");
    for (int k = 1; k <= kGenreCount; ++k) {
        AddSelectBox(page, Genre(k).name, "genre", "G" + Digits(k, 3));
    }
    page.Add(1, "</ul>");
    CloseDocument(page);
    return page.Finish(Mix(seed) ^ HashText(PrefecturePath(pref)));
}

// Builds a genre feature page: links to this genre in each prefecture, relative links to its
// sub-genres, then the result list of a genre-only search.
std::string GenrePageBody(std::uint64_t seed, int shops, int genre, std::string_view target) {
    const GenreInfo& info = Genre(genre);
    Page page;
    OpenDocument(page, std::string(info.name) + "特集");
    OpenBody(page);
    page.Add(1, "<h1 class=\"genreTitle\">" + std::string(info.name) + "特集</h1>");
    page.Add(1, "<h3 class=\"sideTitle\">エリアから探す</h3>");
    page.Add(1, "<ul class=\"sideList\">");
    for (int n = 1; n <= kPrefectureCount; ++n) {
        // For prefecture 13 and genre 5 the link is "/SA13/G005/", which is a
        // prefecture-plus-genre search path.
        page.Add(2, "<li><a href=\"" + PrefecturePath(n) + "G" + Digits(genre, 3) + "/\">" + Prefecture(n).shortName +
                        "</a></li>");
    }
    page.Add(1, "</ul>");
    page.Add(1, "<h3 class=\"sideTitle\">ジャンルから探す</h3>");
    page.Add(1, "<ul class=\"sideList\">");
    for (int s = 1; s <= SubGenreCount(genre); ++s) {
        // Relative links: the sub-genre's path is the genre's path followed by this value.
        page.Add(2, "<li><a href=\"" + SubGenreCode(genre, s) + "/\">" +
                        info.subGenres[static_cast<std::size_t>(s - 1)] + "</a></li>");
    }
    page.Add(1, "</ul>");
    // Only the genre is set, so EntryKey spreads the listed shops over every prefecture, sub-area
    // and serial.
    Search search;
    search.genre = genre;
    AddResults(page, seed, shops, search, target);
    CloseDocument(page);
    // The key hashes target rather than the genre path, so the line endings follow the exact path
    // that was requested.
    return page.Finish(Mix(seed) ^ HashText(target));
}

} // namespace zbg::demo::detail
