// Result pages: the entries a search lists, in a fixed order per search.

#include "demo_data.h"
#include "demo_parts.h"

namespace zbg::demo::detail {
namespace {

// Reads index as a mixed-radix number over the parts the search leaves open: the prefecture turns
// fastest, then the sub-area, then the genre, and what is left becomes the serial. With all three
// fixed, index 4 gives serial 4 plus the keyword offset, so one search always lists the same keys.
ShopKey EntryKey(const Search& search, int index, int keywordOffset) {
    int rest = index;
    ShopKey key;
    key.prefecture = search.prefecture;
    if (key.prefecture == 0) {
        key.prefecture = rest % kPrefectureCount + 1;
        rest /= kPrefectureCount;
    }
    key.subArea = search.subArea;
    if (key.subArea == 0) {
        key.subArea = rest % SubAreaCount(key.prefecture) + 1;
        rest /= SubAreaCount(key.prefecture);
    }
    key.genre = search.genre;
    if (key.genre == 0) {
        key.genre = rest % kGenreCount + 1;
        rest /= kGenreCount;
    }
    // keywordOffset is 1..97 for any keyword, so a keyword search lists other serials than the
    // plain one.
    key.serial = rest + keywordOffset;
    // With 6 sub-genres and sub-genre 3, serial 4 becomes 4 * 6 + 2 = 26, and 26 % 6 + 1 = 3
    // brings MakeShop back to that sub-genre.
    if (search.subGenre != 0) {
        // A shop belongs to sub-genre serial % count + 1, so the sub-genre's shops are a slice of the genre's.
        key.serial = key.serial * SubGenreCount(key.genre) + search.subGenre - 1;
    }
    return key;
}

// The heading is place + "の" + kind: the whole country or the prefecture's short name with the
// sub-area's name, then any shop, the genre or the sub-genre. A set sub-area or sub-genre number
// indexes its list directly and must be in range.
std::string SearchTitle(const Search& search) {
    std::string where = "全国";
    if (search.prefecture != 0) {
        const PrefectureInfo& pref = Prefecture(search.prefecture);
        where = pref.shortName;
        if (search.subArea != 0) {
            where += std::string(" ") + pref.subAreas[static_cast<std::size_t>(search.subArea - 1)].name;
        }
    }
    std::string what = "お店";
    if (search.genre != 0) {
        const GenreInfo& genre = Genre(search.genre);
        what = search.subGenre != 0 ? genre.subGenres[static_cast<std::size_t>(search.subGenre - 1)] : genre.name;
    }
    return where + "の" + what;
}

// Builds the entry through MakeShop, so the name, catch copy and intro match the shop page for the
// same seed.
void AddEntry(Page& page, std::uint64_t seed, const ShopKey& key, bool sponsored) {
    const Shop shop = MakeShop(seed, key);
    const std::string code = shop.piece.substr(3);
    page.Add(2, sponsored ? "<li class=\"shopListItem pr\">" : "<li class=\"shopListItem\">");
    page.Add(3, "<div class=\"shopDetail\">");
    page.Add(4, "<h3 class=\"shopDetailStoreName\">");
    page.Add(5, "<a href=\"/" + shop.piece + "/\" onclick=\"clickLog('" + code + "','" + (sponsored ? "pr" : "list") +
                    "')\">" + shop.name + "</a>");
    page.Add(4, "</h3>");
    page.Add(4, "<p class=\"shopDetailCatch\">" + shop.catchCopy + "</p>");
    page.Add(4, "<p class=\"shopDetailIntro\">" + shop.intro + "</p>");
    page.Add(4, "<p class=\"shopDetailAccess\">" + std::string(Prefecture(key.prefecture).shortName) + " " +
                    Prefecture(key.prefecture).subAreas[static_cast<std::size_t>(key.subArea - 1)].name + "</p>");
    page.Add(3, "</div>");
    page.Add(2, "</li>");
}

} // namespace

void AddResults(Page& page, std::uint64_t seed, int shops, const Search& search, std::string_view target) {
    const int keywordOffset = search.keyword.empty() ? 0 : static_cast<int>(HashText(search.keyword) % 97) + 1;
    page.Add(1, "<div class=\"searchResult\">");
    page.Add(2, "<span class=\"fcLRed\">検索結果 " + std::to_string(shops) + "件</span>");
    page.Add(2, "<span class=\"searchRange\">" + std::string(shops > 0 ? "1～" + std::to_string(shops) : "0") +
                    "件を表示</span>");
    page.Add(1, "</div>");
    // With no hits the list is left out, which also keeps rng.Below from being given zero.
    if (shops == 0) {
        page.Add(1, "<p class=\"noResult\">条件に合うお店が見つかりませんでした。</p>");
        return;
    }
    // Sponsored picks depend on the seed and the whole target, so each address keeps its own
    // sponsored entries.
    Rng rng(Mix(seed + 2) ^ HashText(target));
    auto sponsoredKey = [&]() {
        // A sponsored entry takes a random regular entry's place but gets a serial of 9000..9999,
        // so KindOf makes it a full shop.
        ShopKey key = EntryKey(search, rng.Below(shops), keywordOffset);
        key.serial = kSponsoredBase + rng.Below(1000);
        return key;
    };
    page.Add(1, "<ul class=\"shopList\">");
    AddEntry(page, seed, sponsoredKey(), true);
    AddEntry(page, seed, sponsoredKey(), true);
    for (int i = 0; i < shops; ++i) {
        // The third sponsored entry comes before the sixth regular one, so only six or more hits
        // show it; ten hits give 13 items.
        if (i == 5) {
            AddEntry(page, seed, sponsoredKey(), true);
        }
        AddEntry(page, seed, EntryKey(search, i, keywordOffset), false);
    }
    page.Add(1, "</ul>");
}

std::string ResultPageBody(std::uint64_t seed, int shops, const Search& search, std::string_view target) {
    std::string title = SearchTitle(search);
    if (!search.keyword.empty()) {
        title += "（「" + EscapeHtml(search.keyword) + "」を含む）";
    }
    Page page;
    OpenDocument(page, title);
    OpenBody(page);
    page.Add(1, "<ol class=\"breadcrumb\">");
    page.Add(2, "<li><a href=\"/\">トップ</a></li>");
    if (search.prefecture != 0) {
        page.Add(2, "<li><a href=\"" + PrefecturePath(search.prefecture) + "\">" +
                        Prefecture(search.prefecture).shortName + "</a></li>");
    }
    page.Add(1, "</ol>");
    page.Add(1, "<h1 class=\"searchTitle\">" + title + "</h1>");
    AddResults(page, seed, shops, search, target);
    CloseDocument(page);
    return page.Finish(Mix(seed) ^ HashText(target));
}

} // namespace zbg::demo::detail
