// Addresses: which page a request target names.

#include <algorithm>

#include "demo_data.h"
#include "demo_parts.h"

namespace zbg::demo {

using namespace detail;

namespace {

// A fixed page with LF endings only, not built through Page.
std::string NotFoundBody() {
    return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n<title>404 Not Found</title>\n"
           "</head>\n<body>\n<p>お探しのページは見つかりませんでした。</p>\n</body>\n</html>\n";
}

// --- Addresses ---------------------------------------------------------------------------------------------

// "SA" + two digits naming a prefecture; 0 when the segment is not one.
int ParsePrefecture(std::string_view segment) {
    // Exactly four characters: "SA13" gives 13, while "SA00", "SA1" and a number beyond
    // kPrefectureCount give 0.
    if (segment.size() != 4 || segment.substr(0, 2) != "SA" || segment[2] < '0' || segment[2] > '9' ||
        segment[3] < '0' || segment[3] > '9') {
        return 0;
    }
    const int n = (segment[2] - '0') * 10 + (segment[3] - '0');
    return n >= 1 && n <= kPrefectureCount ? n : 0;
}

// "G" + three digits naming a genre; 0 when the segment is not one.
int ParseGenre(std::string_view segment) {
    // Takes 'G' and exactly three digits: "G007" gives 7, while "G000" or any non-digit among the
    // three gives 0.
    if (segment.size() != 4 || segment[0] != 'G') {
        return 0;
    }
    int n = 0;
    for (char c : segment.substr(1)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= kGenreCount ? n : 0;
}

// A sub-area or sub-genre segment: this site's own code picks its entry, any other code (from an older
// master list) still gets a stable entry so that the search is answered.
int ParseChild(std::string_view segment, std::string_view prefix, int parent, int count) {
    // own is the prefix plus the parent's two digits, so for prefix "X" and prefecture 13 the
    // segment "X1304" picks sub-area 4 if count allows it. Anything else is hashed into 1..count,
    // so count must be at least 1.
    const std::string own = std::string(prefix) + Digits(parent, 2);
    if (segment.size() == own.size() + 2 && segment.substr(0, own.size()) == own) {
        const char a = segment[own.size()];
        const char b = segment[own.size() + 1];
        if (a >= '0' && a <= '9' && b >= '0' && b <= '9') {
            const int n = (a - '0') * 10 + (b - '0');
            if (n >= 1 && n <= count) {
                return n;
            }
        }
    }
    return static_cast<int>(HashText(segment) % static_cast<std::uint64_t>(count)) + 1;
}

bool IsGenrePiece(std::string_view segment) {
    return segment == "lst" || ParseGenre(segment) != 0;
}

bool IsKeywordPiece(std::string_view segment) {
    return segment.substr(0, 3) == "fwt";
}

// area piece ("SAnn/" [+ sub-area "/"]) + genre piece ("lst/" or "Gnnn/" [+ sub-genre "/"]) + "fwt" keyword
std::optional<Search> ParseSearch(const std::vector<std::string_view>& segments) {
    Search search;
    std::size_t i = 0;
    if (i < segments.size() && segments[i].substr(0, 2) == "SA") {
        search.prefecture = ParsePrefecture(segments[i]);
        if (search.prefecture == 0) {
            return std::nullopt;
        }
        ++i;
        // Any segment here that is neither a genre nor a keyword is taken as the sub-area,
        // whatever its text.
        if (i < segments.size() && !IsGenrePiece(segments[i]) && !IsKeywordPiece(segments[i])) {
            search.subArea = ParseChild(segments[i], "X", search.prefecture, SubAreaCount(search.prefecture));
            ++i;
        }
    }
    // A genre piece is required; an invalid "SA" segment has already returned above.
    if (i >= segments.size() || !IsGenrePiece(segments[i])) {
        return std::nullopt;
    }
    search.genre = ParseGenre(segments[i]);
    ++i;
    // Only a real genre can take a sub-genre; after "lst" a further non-keyword segment is left
    // over and the search fails below.
    if (search.genre != 0 && i < segments.size() && !IsKeywordPiece(segments[i])) {
        search.subGenre = ParseChild(segments[i], "SG", search.genre, SubGenreCount(search.genre));
        ++i;
    }
    if (i < segments.size() && IsKeywordPiece(segments[i])) {
        // Only the keyword is form-decoded; the other segments are compared as sent.
        search.keyword = DecodeForm(segments[i].substr(3));
        ++i;
    }
    // Leftover segments, such as a second keyword, make the address unknown.
    if (i != segments.size()) {
        return std::nullopt;
    }
    return search;
}

// Splits on '/' and drops empty pieces, so "/SA13//lst" and "/SA13/lst/" give the same two
// segments.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            segments.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

} // namespace
// Clamping makes 600 serve 500 shops and a negative value none.
DemoSite::DemoSite(std::uint64_t seed, int shopsPerPage)
    : seed_(seed), shopsPerPage_(std::clamp(shopsPerPage, 0, kMaxShopsPerPage)) {}

DemoPage DemoSite::Answer(std::string_view target) const {
    // The query is cut off here and the pages get only the path, so a query never changes a page.
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') {
        return {404, NotFoundBody()};
    }
    const std::vector<std::string_view> segments = Segments(path);
    if (segments.empty()) {
        return {200, TopPageBody(seed_)};
    }
    // A single segment is tried as a prefecture, a genre and then a shop piece; "/lst/" matches
    // none and is answered below as a nationwide search.
    if (segments.size() == 1) {
        if (const int pref = ParsePrefecture(segments[0]); pref != 0) {
            return {200, PrefecturePageBody(seed_, pref)};
        }
        if (const int genre = ParseGenre(segments[0]); genre != 0) {
            return {200, GenrePageBody(seed_, shopsPerPage_, genre, path)};
        }
        if (const std::optional<ShopKey> key = ParseShopPiece(segments[0])) {
            return {200, ShopPageBody(seed_, MakeShop(seed_, *key))};
        }
    }
    if (const std::optional<Search> search = ParseSearch(segments)) {
        return {200, ResultPageBody(seed_, shopsPerPage_, *search, path)};
    }
    return {404, NotFoundBody()};
}

} // namespace zbg::demo
