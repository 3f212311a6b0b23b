#pragma once

// Page generation of the demo site, without any server: every answer is a pure function of the seed,
// the shops-per-page setting and the request target, so the same seed gives the same site byte for
// byte. Pages are UTF-8 HTML broken into lines (CR LF and LF mixed) so that every element a reader
// looks for begins its own line.

#include <cstdint>
#include <string>
#include <string_view>

namespace zbg::demo {

struct DemoPage {
    int status = 200;
    std::string body;
};

// Where a shop sits; its path piece "str" + ten digits encodes all four numbers.
struct ShopKey {
    int prefecture = 1; // 1..47
    int subArea = 1;    // 1-based within the prefecture
    int genre = 1;      // 1..17
    int serial = 0;     // 0..9999; 9000 and above are the sponsored shops
};

// Full pages fill every column a reader can take from a shop page; partial pages leave some out;
// notice pages carry the notice block that ends with the bottom navigation.
enum class ShopKind { Full, Partial, Notice };

constexpr int kMaxShopsPerPage = 500;
constexpr int kDefaultShopsPerPage = 10;

std::string ShopPiece(const ShopKey& key);
ShopKind KindOf(const ShopKey& key);

class DemoSite {
public:
    // shopsPerPage is clamped to 0..kMaxShopsPerPage.
    DemoSite(std::uint64_t seed, int shopsPerPage);

    // target: the request target as sent (percent-encoded path, optionally a query, which is ignored).
    DemoPage Answer(std::string_view target) const;

private:
    std::uint64_t seed_;
    int shopsPerPage_;
};

} // namespace zbg::demo
