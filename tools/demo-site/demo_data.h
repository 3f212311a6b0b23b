#pragma once

// Fixed tables of the demo site: prefectures with their sub-areas, genres with their sub-genres and
// the pieces that shop names and shop facts are drawn from. Every text is UTF-8. The shops built from
// them are invented; place names are real so that addresses look right.

#include <span>

namespace zbg::demo {

struct SubAreaInfo {
    const char* name;    // as listed on the prefecture page
    const char* city;    // municipality used in addresses
    const char* station; // nearest station, also the branch name of shops
};

struct PrefectureInfo {
    const char* name;      // full name, "東京都"
    const char* shortName; // link text on the top page, "東京"
    const char* areaCode;  // telephone area code without its leading 0
    double latitude;
    double longitude;
    std::span<const SubAreaInfo> subAreas;
};

struct RegionInfo {
    const char* name;
    int firstPrefecture; // 1-based, inclusive
    int lastPrefecture;
};

struct NamePiece {
    const char* text;
    const char* kana; // katakana reading
    const char* latin;
};

// What a shop carries when it is one of those whose name and intro hold characters CP932 lacks
// (an accented letter, an emoji, a kanji outside JIS X 0208).
struct AccentInfo {
    const char* style; // in place of the genre's style; nullptr keeps it
    const char* styleKana;
    const char* head; // in place of the name's head piece; nullptr keeps it
    const char* headKana;
    const char* around;     // on both sides of the head and tail; "" for none
    const char* introStart; // in place of the intro's opening phrase
};

struct GenreInfo {
    const char* name;
    std::span<const char* const> subGenres;
    std::span<const NamePiece> styles; // shop name prefixes that fit the genre
};

constexpr int kPrefectureCount = 47;
constexpr int kGenreCount = 17;

// 1-based numbers, as in the site's paths.
const PrefectureInfo& Prefecture(int number);
const GenreInfo& Genre(int number);
std::span<const RegionInfo> Regions();

std::span<const NamePiece> NameHeads();
std::span<const NamePiece> NameTails();
std::span<const AccentInfo> Accents();

} // namespace zbg::demo
