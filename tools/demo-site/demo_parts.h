#pragma once

// The pieces the demo site's pages share: deterministic numbers, text pieces, the page layout and the
// shop and search descriptions that the shop, result and master pages are built from.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo_pages.h"

namespace zbg::demo::detail {

constexpr const char* kSiteName = "Alike デモ";
constexpr int kSponsoredBase = 9000;

// --- Deterministic numbers -------------------------------------------------------------------------

std::uint64_t Mix(std::uint64_t x);
std::uint64_t HashText(std::string_view text);

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ull;
        return Mix(state_);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    template <typename T>
    const T& Pick(std::span<const T> items) {
        return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
    }
    const char* PickText(std::initializer_list<const char*> items) {
        return items.begin()[Below(static_cast<int>(items.size()))];
    }

private:
    std::uint64_t state_;
};

// --- Text pieces -------------------------------------------------------------------------------------

std::string Digits(int value, int width);
// Full-width digits, as addresses and catch copies on the site write them.
std::string Wide(int value);
// Micro-degrees printed with six decimals; integer arithmetic keeps every platform byte-identical.
std::string Degrees(long micro);
std::string EscapeHtml(std::string_view text);
// Form decoding: %xx escapes and '+' for a space; a broken escape stays as it is.
std::string DecodeForm(std::string_view text);

// --- Page layout -------------------------------------------------------------------------------------

// Collects lines and joins them with a deterministic mix of CR LF and LF, as the real pages do.
class Page {
public:
    void Add(int depth, std::string_view text) {
        lines_.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + std::string(text));
    }
    void AddTabbed(int depth, std::string_view text) {
        lines_.push_back(std::string(static_cast<std::size_t>(depth), '\t') + std::string(text));
    }
    std::string Finish(std::uint64_t key) const {
        std::string out;
        for (std::size_t k = 0; k < lines_.size(); ++k) {
            out += lines_[k];
            out += Mix(key + k) % 3 == 0 ? "\r\n" : "\n";
        }
        return out;
    }

private:
    std::vector<std::string> lines_;
};

void OpenDocument(Page& page, std::string_view title);
void OpenBody(Page& page);
void CloseDocument(Page& page);

std::string PrefecturePath(int pref);
std::string SubAreaCode(int pref, int sub);
std::string GenrePath(int genre);
std::string SubGenreCode(int genre, int sub);
int SubAreaCount(int pref);
int SubGenreCount(int genre);

// --- Shops ---------------------------------------------------------------------------------------------

struct Shop {
    ShopKey key;
    ShopKind kind = ShopKind::Full;
    std::string piece;
    int subGenre = 1;
    std::string name;
    std::string kana;
    std::string phone1;
    std::string phone2;
    std::string town;
    std::string numbers; // full-width "１－２－３"
    std::string building;
    std::string latitude;
    std::string longitude;
    int reviews = 0;
    std::string updated;
    std::string homepage;
    std::string catchCopy;
    std::string intro;
    std::string walk; // full-width minutes from the station
    std::string stationExit;
};

std::optional<ShopKey> ParseShopPiece(std::string_view piece);
Shop MakeShop(std::uint64_t seed, const ShopKey& key);
std::string ShopPageBody(std::uint64_t seed, const Shop& shop);

// --- Searches ------------------------------------------------------------------------------------------

struct Search {
    int prefecture = 0; // 0: the whole country
    int subArea = 0;    // 0: the whole prefecture
    int genre = 0;      // 0: every genre ("lst")
    int subGenre = 0;   // 0: the whole genre
    std::string keyword;
};

// The hit count line and the entries, sponsored ones first and one more among the regular entries.
void AddResults(Page& page, std::uint64_t seed, int shops, const Search& search, std::string_view target);
std::string ResultPageBody(std::uint64_t seed, int shops, const Search& search, std::string_view target);

// --- Top, prefecture and genre pages ---------------------------------------------------------------------

std::string TopPageBody(std::uint64_t seed);
std::string PrefecturePageBody(std::uint64_t seed, int pref);
std::string GenrePageBody(std::uint64_t seed, int shops, int genre, std::string_view target);

} // namespace zbg::demo::detail
