/*
 * Answers request paths for a fictional restaurant-listing site with HTML built only from a seed
 * and the path, so the same request always yields the same bytes. DemoSite::Answer splits the path
 * into segments and routes it to the top, prefecture, genre, shop or search-result page, or to a
 * 404 body. Every page is assembled line by line in a Page, which joins the lines with a seeded
 * mix of CR LF and LF. Shops are never stored: MakeShop rebuilds each one from a ShopKey, which
 * comes from the path or from EntryKey, using an Rng seeded from the seed and the shop's code. A
 * shop therefore looks the same wherever it is shown.
 */
#include "demo_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "demo_data.h"

namespace zbg::demo {
namespace {

// Appended to every page title and shown in the header and footer.
constexpr const char* kSiteName = "Alike デモ";
// Serials at or above this value mark sponsored entries. KindOf returns Full for them, and
// AddResults draws their serials from 9000 to 9999.
constexpr int kSponsoredBase = 9000;

// --- Deterministic numbers -------------------------------------------------------------------------

std::uint64_t Mix(std::uint64_t x) {
    // Scrambles a 64-bit value with add, shift-xor and multiply steps. Every page key, line ending
    // and Rng output passes through this function, so changing a constant here changes every page.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Byte-wise xor-then-multiply hash over the raw bytes of text. It ties seeds and keys to paths,
// shop codes and keywords.
std::uint64_t HashText(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 0x100000001B3ull;
    }
    return h;
}

// Counter-based generator: each Next adds a fixed step to the state and mixes it. A given seed
// therefore yields the same sequence, and each extra call shifts every later draw.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ull;
        return Mix(state_);
    }
    // Returns 0 to n - 1 by modulo. n must be positive, since zero would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // Inclusive at both ends: Between(1, 6) gives one of six values.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // Picks one item by a drawn index; the span must not be empty, for the same reason Below needs
    // a positive n.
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

std::string Digits(int value, int width) {
    char buffer[16];
    // The '*' width pads with zeros to at least width digits, so Digits(7, 3) gives "007". A wider
    // value is printed in full: Digits(1234, 2) gives "1234".
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Full-width digits, as addresses and catch copies on the site write them.
std::string Wide(int value) {
    // Expects a non-negative value, because each character of the decimal text is used as an index
    // into this table. Example: Wide(12) gives "１２".
    static constexpr std::array<const char*, 10> kWide = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    std::string out;
    for (char c : std::to_string(value)) {
        out += kWide[static_cast<std::size_t>(c - '0')];
    }
    return out;
}

// Micro-degrees printed with six decimals; integer arithmetic keeps every platform byte-identical.
std::string Degrees(long micro) {
    // The sign is split off first because / and % on a negative long would give negative parts.
    // Example: -1234567 prints as "-1.234567".
    std::string sign = micro < 0 ? "-" : "";
    long a = micro < 0 ? -micro : micro;
    return sign + std::to_string(a / 1000000) + "." + Digits(static_cast<int>(a % 1000000), 6);
}

// Escapes the five HTML-special characters. Only ResultPageBody applies it, to the keyword taken
// from the path.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // A control byte would break the line layout the readers depend on.
            out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// Gives the value of one hex digit in either case, or -1 when c is not one. DecodeForm checks for
// -1 before using the value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Form decoding: %xx escapes and '+' for a space; a broken escape stays as it is.
std::string DecodeForm(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "%41" decodes to 'A'. The decoded bytes are not checked, so a keyword can hold any
            // byte.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skips the two hex digits; the loop's own increment then moves past the '%'.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// --- Page layout -------------------------------------------------------------------------------------

// Collects lines and joins them with a deterministic mix of CR LF and LF, as the real pages do.
class Page {
public:
    // Indents with two spaces per depth level; depth must not be negative.
    void Add(int depth, std::string_view text) {
        lines_.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + std::string(text));
    }
    // Tab-indented variant, used for the JSON block inside the script element.
    void AddTabbed(int depth, std::string_view text) {
        lines_.push_back(std::string(static_cast<std::size_t>(depth), '\t') + std::string(text));
    }
    // Line k ends in CR LF when Mix(key + k) % 3 is 0, else in LF. The same key therefore always
    // gives the same byte layout, and every line gets an ending, the last one included.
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

// Starts the head. OpenBody must follow, and anything added in between lands in the head, as the
// shop page's JSON block does.
void OpenDocument(Page& page, std::string_view title) {
    page.Add(0, "<!DOCTYPE html>");
    page.Add(0, "<html lang=\"ja\">");
    page.Add(0, "<head>");
    page.Add(1, "<meta charset=\"UTF-8\">");
    page.Add(1, "<title>" + std::string(title) + " - " + kSiteName + "</title>");
    page.Add(1, "<link rel=\"stylesheet\" href=\"/css/common.css\">");
}

// Closes the head, writes the shared header and opens the main div.
void OpenBody(Page& page) {
    page.Add(0, "</head>");
    page.Add(0, "<body>");
    page.Add(0, "<div id=\"header\">");
    page.Add(1, "<p class=\"siteName\"><a href=\"/\">" + std::string(kSiteName) + "</a></p>");
    page.Add(1, "<p class=\"siteNote\">掲載しているお店はすべて架空のものです</p>");
    page.Add(0, "</div>");
    page.Add(0, "<div id=\"main\">");
}

// Closes the main div opened by OpenBody, so each page calls OpenBody and CloseDocument once each,
// in that order.
void CloseDocument(Page& page) {
    page.Add(0, "</div>");
    page.Add(0, "<div id=\"footer\">");
    page.Add(1, "<p class=\"copyright\">" + std::string(kSiteName) + "</p>");
    page.Add(0, "</div>");
    page.Add(0, "</body>");
    page.Add(0, "</html>");
}

// Example outputs: PrefecturePath(7) is "/SA07/", SubAreaCode(7, 2) is "X0702", GenrePath(5) is
// "/G005/" and SubGenreCode(5, 3) is "SG0503".
std::string PrefecturePath(int pref) {
    return "/SA" + Digits(pref, 2) + "/";
}
std::string SubAreaCode(int pref, int sub) {
    return "X" + Digits(pref, 2) + Digits(sub, 2);
}
std::string GenrePath(int genre) {
    return "/G" + Digits(genre, 3) + "/";
}
std::string SubGenreCode(int genre, int sub) {
    return "SG" + Digits(genre, 2) + Digits(sub, 2);
}
// Counts come from the master data. A sub-area or sub-genre number n is valid from 1 to the count
// and indexes element n - 1.
int SubAreaCount(int pref) {
    return static_cast<int>(Prefecture(pref).subAreas.size());
}
int SubGenreCount(int genre) {
    return static_cast<int>(Genre(genre).subGenres.size());
}

// --- Shops ---------------------------------------------------------------------------------------------

struct Shop {
    // The key the shop was built from; together with the seed it determines every other field.
    ShopKey key;
    ShopKind kind = ShopKind::Full;
    // The shop's path segment: "str1" followed by the key's digits.
    std::string piece;
    // 1-based sub-genre, set to serial % count + 1.
    int subGenre = 1;
    std::string name;
    std::string kana;
    std::string phone1;
    std::string phone2;
    std::string town;
    std::string numbers; // full-width "１－２－３"
    std::string building;
    // Decimal text with six fraction digits, as Degrees prints it.
    std::string latitude;
    std::string longitude;
    // Drawn from 0 to 240.
    int reviews = 0;
    // Written as "yyyy/mm/dd", with the day drawn from 1 to 28.
    std::string updated;
    std::string homepage;
    std::string catchCopy;
    std::string intro;
    std::string walk; // full-width minutes from the station
    std::string stationExit;
};

// Accepts exactly "str1" followed by nine digits. Example: "str11320500042" reads as prefecture
// 13, sub-area 2, genre 5 and serial 42.
std::optional<ShopKey> ParseShopPiece(std::string_view piece) {
    if (piece.size() != 13 || piece.substr(0, 3) != "str" || piece[3] != '1') {
        return std::nullopt;
    }
    // The check starts at index 3, so the fixed '1' is included, and stoi below only ever sees
    // digits.
    for (char c : piece.substr(3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    auto number = [&](std::size_t from, std::size_t length) {
        return std::stoi(std::string(piece.substr(from, length)));
    };
    ShopKey key{number(4, 2), number(6, 1), number(7, 2), number(9, 4)};
    // Out-of-range numbers yield no key, so MakeShop can index the master data without further
    // checks. The serial may be anything from 0000 to 9999.
    if (key.prefecture < 1 || key.prefecture > kPrefectureCount || key.subArea < 1 ||
        key.subArea > SubAreaCount(key.prefecture) || key.genre < 1 || key.genre > kGenreCount) {
        return std::nullopt;
    }
    return key;
}

// digits: 10 for a fixed line, 11 for an 050 line.
std::string Phone(Rng& rng, std::string_view areaCode, int digits) {
    // The subscriber part starts with 0, which no real number does, so no real line is ever shown.
    const int exchangeDigits = digits - 1 - static_cast<int>(areaCode.size()) - 4;
    // With area code "3" and 10 digits, exchangeDigits is 10 - 1 - 1 - 4 = 4, giving
    // "03-0xxx-xxxx". With "50" and 11 digits it is also 4, giving "050-0xxx-xxxx".
    std::string exchange = "0";
    for (int d = 1; d < exchangeDigits; ++d) {
        exchange += static_cast<char>('0' + rng.Below(10));
    }
    return "0" + std::string(areaCode) + "-" + exchange + "-" + Digits(rng.Below(10000), 4);
}

// Expands a key into a whole shop. The Rng is seeded from the seed and the shop's code, so the
// same key gives the same shop on its own page and in every list.
Shop MakeShop(std::uint64_t seed, const ShopKey& key) {
    const PrefectureInfo& pref = Prefecture(key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(key.subArea - 1)];
    const GenreInfo& genre = Genre(key.genre);
    Shop shop;
    shop.key = key;
    shop.kind = KindOf(key);
    shop.piece = ShopPiece(key);
    // Serial 7 with three sub-genres gives sub-genre 2. EntryKey relies on this rule to list a
    // single sub-genre.
    shop.subGenre = key.serial % SubGenreCount(key.genre) + 1;
    // The draws below run in a fixed order. Inserting or moving a draw changes every field drawn
    // after it, for every shop.
    Rng rng(Mix(seed) ^ HashText(shop.piece));

    const NamePiece& style = rng.Pick(genre.styles);
    const NamePiece& head = rng.Pick(NameHeads());
    const NamePiece& tail = rng.Pick(NameTails());
    // A full-width space one time in three, otherwise an ASCII space; the same gap is used on both
    // sides of the middle part.
    const char* gap = rng.Below(3) == 0 ? "　" : " ";
    shop.name = std::string(style.text) + gap + head.text + tail.text + gap + area.station + "店";
    shop.kana = std::string(style.kana) + " " + head.kana + tail.kana;
    shop.phone1 = Phone(rng, pref.areaCode, 10);
    shop.phone2 = Phone(rng, "50", 11);
    shop.town = rng.PickText(
        {"本町", "中央", "栄町", "駅前", "緑町", "旭町", "幸町", "錦町", "末広町", "若葉町", "元町", "大手町"});
    shop.numbers = Wide(rng.Between(1, 6)) + "－" + Wide(rng.Between(1, 30)) + "－" + Wide(rng.Between(1, 20));
    shop.building = std::string(rng.PickText({"第一", "中央", "グランド", "サン", "みどり", "さくら", "パーク"})) +
                    "ビル" + (rng.Below(5) == 0 ? std::string("Ｂ１") : Wide(rng.Between(1, 8))) + "Ｆ";
    // Adding 0.5 before truncation rounds positive degrees to the nearest micro-degree. The random
    // shift is up to 50000 micro-degrees, which is 0.05 degrees, each way.
    const long latitude = static_cast<long>(pref.latitude * 1000000.0 + 0.5) + rng.Between(-50000, 50000);
    const long longitude = static_cast<long>(pref.longitude * 1000000.0 + 0.5) + rng.Between(-50000, 50000);
    shop.latitude = Degrees(latitude);
    shop.longitude = Degrees(longitude);
    shop.reviews = rng.Between(0, 240);
    shop.updated = std::to_string(rng.Between(2025, 2026)) + "/" + Digits(rng.Between(1, 12), 2) + "/" +
                   Digits(rng.Between(1, 28), 2);
    // The homepage path uses the code without "str", for example "11320500042".
    shop.homepage = std::string("https://") + head.latin + tail.latin + ".example/" + shop.piece.substr(3) + "/";
    shop.walk = Wide(rng.Between(1, 12));
    // The empty choice leaves the exit name out of the access text.
    shop.stationExit = rng.PickText({"東口", "西口", "南口", "北口", "中央口", ""});
    shop.catchCopy = "【" + std::string(area.station) + "駅徒歩" + shop.walk + "分】" +
                     rng.PickText({"旬の食材を使った自慢の料理", "落ち着いた個室でゆったり", "宴会コースは飲み放題付き",
                                   "地元の食材にこだわった一品料理", "少人数から大人数まで対応"});
    shop.intro = std::string(rng.PickText({"仕事帰りの一杯にも、", "ご家族でのお食事にも、", "記念日のお祝いにも、",
                                           "女子会や歓送迎会にも、"})) +
                 genre.subGenres[static_cast<std::size_t>(shop.subGenre - 1)] + "が楽しめる" + genre.name +
                 "のお店です。";
    return shop;
}

// --- Shop page -----------------------------------------------------------------------------------------

struct InfoRow {
    // Row heading; AddInfoRow and AddInfoTables match on its text.
    const char* label;
    // Each element becomes one line in the value cell.
    std::vector<std::string> cell;
};

// Uses its own generator seeded from seed + 1, so these draws do not shift the fields MakeShop
// draws. Elements of a braced list are evaluated left to right, so the rows draw in the order
// shown, and reordering them changes the picked values.
std::vector<InfoRow> InfoRows(std::uint64_t seed, const Shop& shop) {
    const PrefectureInfo& pref = Prefecture(shop.key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(shop.key.subArea - 1)];
    Rng rng(Mix(seed + 1) ^ HashText(shop.piece));
    const int seats = rng.Between(12, 120);
    // Worked values: budget 3 gives a dinner range of "3001～4000円" and a lunch of 3 * 300 + 500 =
    // 1400 yen. Seats 50 gives a banquet figure of 25.
    const int budget = rng.Between(1, 6);
    std::vector<InfoRow> rows = {
        {"住所",
         {"<address>" + std::string(pref.name) + area.city + shop.town + shop.numbers + "　" + shop.building +
          "</address>"}},
        {"アクセス",
         {std::string(area.station) + "駅" + shop.stationExit + "より徒歩" + shop.walk + "分<br />",
          "お車の方は近隣のコインパーキングをご利用ください"}},
        {"電話", {shop.phone1}},
        {"営業時間",
         rng.Below(2) == 0
             ? std::vector<std::string>{"月～金、祝前日: 17:00～翌0:00<br />",
                                        "（料理L.O. 23:00 ドリンクL.O. 23:30）<br />", "土、日、祝日: 16:00～23:00"}
             : std::vector<std::string>{"月～日: 11:30～14:00<br />", "17:00～23:00（L.O. 22:30）"}},
        {"お問い合わせ時間", {rng.PickText({"営業時間内にお電話ください", "10:00～22:00"})}},
        {"ネット予約受付時間", {rng.PickText({"24時間受付", "来店日の前日21:00まで"})}},
        {"定休日", {rng.PickText({"月曜日", "不定休", "なし（年末年始を除く）", "日曜日・祝日"})}},
        {"平均予算",
         {"ディナー: " + std::to_string(budget) + "001～" + std::to_string(budget + 1) + "000円<br />",
          "ランチ: " + std::to_string(budget * 300 + 500) + "円"}},
        {"ネット予約のポイント利用", {rng.PickText({"利用可", "利用不可"})}},
        {"クレジットカード", {"利用可", "<br />", "VISA、マスター、JCB、アメックス"}},
        {"電子マネー", {rng.PickText({"利用可", "利用不可"})}},
        {"QRコード決済", {rng.PickText({"利用可", "利用不可"})}},
        {"料金備考", {rng.PickText({"お通し代300円（税込）を頂戴しております", "サービス料はいただいておりません"})}},
        {"総席数", {std::to_string(seats) + "席"}},
        {"最大宴会収容人数", {std::to_string(seats / 2) + "人（着席時）"}},
        {"個室", {rng.PickText({"あり：2～8名様用の個室をご用意しています", "なし"})}},
        {"座敷", {rng.PickText({"あり", "なし"})}},
        {"掘りごたつ", {rng.PickText({"あり：掘りごたつ席は12名様まで", "なし"})}},
        {"貸切", {rng.PickText({"貸切可：20名様から", "貸切不可"})}},
        {"禁煙・喫煙", {rng.PickText({"全面禁煙", "喫煙専用室あり"})}},
        {"携帯の電波", {"全キャリア入ります"}},
        {"Wi-Fi", {rng.PickText({"あり", "なし"})}},
        {"バリアフリー", {rng.PickText({"なし：入口に段差があります", "あり：車椅子でもご入店いただけます"})}},
        {"駐車場", {rng.PickText({"なし：近隣にコインパーキングあり", "あり：3台"})}},
        {"その他設備", {rng.PickText({"BGMあり", "カウンター席あり"})}},
        {"飲み放題", {rng.PickText({"あり：2時間1,500円（税込）から", "なし"})}},
        {"食べ放題", {rng.PickText({"あり", "なし"})}},
        {"お酒", {rng.PickText({"焼酎充実、日本酒充実", "ワイン充実", "カクテル充実"})}},
        {"お子様連れ", {rng.PickText({"お子様連れ歓迎", "お子様連れOK"})}},
        {"ウェディングパーティー", {"お気軽にお問い合わせください"}},
        {"備考", {"<p>ランチ&amp;ディナー営業中&lt;要予約&gt;</p>", "<p>テイクアウトもご用意しております"}},
    };
    // Partial shops drop these twelve rows only after all draws are made, so the kept rows have
    // the same values they would have without the removal.
    if (shop.kind == ShopKind::Partial) {
        static constexpr std::array<std::string_view, 12> kLeftOut = {
            "お問い合わせ時間", "ネット予約受付時間", "ネット予約のポイント利用",
            "電子マネー",       "QRコード決済",       "料金備考",
            "最大宴会収容人数", "掘りごたつ",         "Wi-Fi",
            "その他設備",       "食べ放題",           "ウェディングパーティー"};
        std::erase_if(rows, [](const InfoRow& row) {
            // row.label converts to string_view here, so labels compare by text rather than by
            // pointer.
            return std::find(kLeftOut.begin(), kLeftOut.end(), row.label) != kLeftOut.end();
        });
    }
    return rows;
}

void AddInfoRow(Page& page, const InfoRow& row) {
    const std::string_view label = row.label;
    page.Add(2, "<tr>");
    if (label == "ネット予約のポイント利用") {
        // The label cell of this row carries a break and the value cell an icon line first.
        page.Add(3, "<th>ネット予約の<br />ポイント利用</th>");
        page.Add(3, "<td>");
        page.Add(4, "<span class=\"pointIcon\">P</span>");
    } else if (label == "ウェディングパーティー") {
        page.Add(3, "<th>ウェディングパーティー<br />");
        page.Add(3, "・二次会</th>");
        page.Add(3, "<td>");
    } else {
        page.Add(3, "<th>" + std::string(label) + "</th>");
        page.Add(3, "<td>");
    }
    for (const std::string& line : row.cell) {
        page.Add(4, line);
    }
    page.Add(3, "</td>");
    page.Add(2, "</tr>");
}

// Rows go into one table until the seats row, which closes it and opens a second titled table.
// That row is never removed, so both tables appear for every kind.
void AddInfoTables(Page& page, const std::vector<InfoRow>& rows) {
    page.Add(1, "<h3 class=\"infoTitle\">店舗基本情報</h3>");
    page.Add(1, "<table class=\"infoTable\">");
    for (const InfoRow& row : rows) {
        if (std::string_view(row.label) == "総席数") {
            page.Add(1, "</table>");
            page.Add(1, "<h3 class=\"infoTitle\">席・設備</h3>");
            page.Add(1, "<table class=\"infoTable\">");
        }
        AddInfoRow(page, row);
    }
    page.Add(1, "</table>");
}

// Writes the JSON-LD block with tab indentation; Partial shops leave out name and telephone.
// ShopPageBody calls this before OpenBody, so the block sits in the head.
void AddStructuredData(Page& page, const Shop& shop) {
    const PrefectureInfo& pref = Prefecture(shop.key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(shop.key.subArea - 1)];
    page.Add(1, "<script type=\"application/ld+json\">");
    page.AddTabbed(1, "{");
    page.AddTabbed(2, "\"@context\": \"https://schema.org\",");
    page.AddTabbed(2, "\"@type\": \"Restaurant\",");
    page.AddTabbed(2, "\"@id\": \"/" + shop.piece + "/\",");
    if (shop.kind != ShopKind::Partial) {
        page.AddTabbed(2, "\"name\": \"" + shop.name + "\",");
        page.AddTabbed(2, "\"telephone\": \"" + shop.phone1 + "\",");
    }
    page.AddTabbed(2, "\"servesCuisine\": \"" + std::string(Genre(shop.key.genre).name) + "\",");
    page.AddTabbed(2, "\"address\": {");
    page.AddTabbed(3, "\"@type\": \"PostalAddress\",");
    page.AddTabbed(3, "\"addressRegion\": \"" + std::string(pref.name) + "\",");
    page.AddTabbed(3, "\"addressLocality\": \"" + std::string(area.city) + "\"");
    page.AddTabbed(2, "},");
    page.AddTabbed(2, "\"geo\": {");
    page.AddTabbed(3, "\"@type\": \"GeoCoordinates\",");
    page.AddTabbed(3, "\"latitude\": " + shop.latitude + ",");
    page.AddTabbed(3, "\"longitude\": " + shop.longitude);
    page.AddTabbed(2, "}");
    page.AddTabbed(1, "}");
    page.Add(1, "</script>");
}

void AddItem(Page& page, const char* divClass, const std::string& href, const std::string& text) {
    page.Add(2, std::string("<div class=\"") + divClass + "\">");
    page.Add(3, "<p class=\"shopInfoInnerItemTitle\">");
    page.Add(4, "<a href=\"" + href + "\">" + text + "</a>");
    page.Add(3, "</p>");
    page.Add(2, "</div>");
}

void AddTelParagraph(Page& page, const std::string& number) {
    page.Add(2, "<p class=\"tel\">");
    page.Add(3, number);
    page.Add(2, "</p>");
}

// Used only for Notice shops. It repeats the genre and area links, the main phone number, the
// address split over three lines and the review count.
void AddNoticeBlock(Page& page, const Shop& shop) {
    const PrefectureInfo& pref = Prefecture(shop.key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(shop.key.subArea - 1)];
    page.Add(1, "<div class=\"notice\">");
    page.Add(2, "<p class=\"noticeText\">このお店は現在、店舗情報の更新を停止しています。</p>");
    page.Add(1, "</div>");
    page.Add(1, "<dl class=\"noticeInfo\">");
    auto listItem = [&](const char* title, const std::string& href, const char* text) {
        page.Add(2, std::string("<dt>") + title + "</dt>");
        page.Add(2, "<dd>");
        page.Add(3, "<ul>");
        page.Add(4, "<li>");
        page.Add(5, "<a href=\"" + href + "\">" + text + "</a>");
        page.Add(4, "</li>");
        page.Add(3, "</ul>");
        page.Add(2, "</dd>");
    };
    listItem("ジャンル", GenrePath(shop.key.genre), Genre(shop.key.genre).name);
    // For prefecture 13 and sub-area 2 the area link is "/SA13/X1302/", the same path the shop
    // header's area item uses.
    listItem("エリア", PrefecturePath(shop.key.prefecture) + SubAreaCode(shop.key.prefecture, shop.key.subArea) + "/",
             area.name);
    page.Add(2, "<dt>電話番号</dt>");
    page.Add(2, "<dd class=\"tel\">" + shop.phone1 + "</dd>");
    page.Add(2, "<dt>住所</dt>");
    page.Add(2, "<dd class=\"access\">");
    page.Add(3, "<p class=\"noticeLabel\">所在地</p>");
    page.Add(3, std::string(pref.name) + area.city);
    page.Add(3, shop.town + shop.numbers);
    page.Add(3, shop.building);
    page.Add(2, "</dd>");
    page.Add(1, "</dl>");
    page.Add(1, "<strong class=\"reviewCount\">(" + std::to_string(shop.reviews) + ")</strong>");
}

// Layout depends on the shop's kind. Only Full shops get the header links, a second number under
// the first, and the homepage. Partial shops also lose the kana line. Notice shops get the notice
// block instead of the phone section and return early.
std::string ShopPageBody(std::uint64_t seed, const Shop& shop) {
    const PrefectureInfo& pref = Prefecture(shop.key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(shop.key.subArea - 1)];
    const GenreInfo& genre = Genre(shop.key.genre);
    const std::string self = "/" + shop.piece + "/";
    Page page;
    OpenDocument(page, shop.name);
    AddStructuredData(page, shop);
    OpenBody(page);

    page.Add(1, "<div id=\"shopHeader\">");
    if (shop.kind != ShopKind::Partial) {
        page.Add(2, "<p class=\"shopNameRuby\">" + shop.kana + "</p>");
    }
    page.Add(2, "<h1 class=\"shopName\">" + shop.name + "</h1>");
    if (shop.kind == ShopKind::Full) {
        page.Add(2, "<div class=\"shopHeaderLinks\">");
        page.Add(3, "<a href=\"" + self + "report/\" class=\"recommendReportNum\">口コミ(" +
                        std::to_string(shop.reviews) + ")</a>");
        page.Add(3, "<a href=\"" + self + "infection/\" onclick=\"clickLog('infection')\">");
        page.Add(4, "感染症対策");
        page.Add(3, "</a>");
        page.Add(2, "</div>");
    }
    page.Add(1, "</div>");

    page.Add(1, "<div class=\"shopInfoInner\">");
    AddItem(page, "shopInfoInnerItem", GenrePath(shop.key.genre), genre.name);
    AddItem(page, "shopInfoInnerItem", GenrePath(shop.key.genre) + SubGenreCode(shop.key.genre, shop.subGenre) + "/",
            genre.subGenres[static_cast<std::size_t>(shop.subGenre - 1)]);
    AddItem(page, "shopInfoInnerItemArea",
            PrefecturePath(shop.key.prefecture) + SubAreaCode(shop.key.prefecture, shop.key.subArea) + "/", area.name);
    page.Add(1, "</div>");

    // Built before the branch so that both paths use the same rows.
    const std::vector<InfoRow> rows = InfoRows(seed, shop);
    if (shop.kind == ShopKind::Notice) {
        AddNoticeBlock(page, shop);
        page.Add(1, "<p class=\"updateDateText\">" + shop.updated + " 更新</p>");
        page.Add(1, "<p class=\"aboutAlike\">");
        page.Add(2, "<span class=\"aboutAlikeText\">掲載情報はAlike デモが作成した架空のものです</span>");
        page.Add(1, "</p>");
        page.Add(1, "<div class=\"shopNav bottom\">");
        page.Add(2, "<a href=\"/\">トップへ戻る</a>");
        page.Add(1, "</div>");
        // Kept from before the notice; a reader stops at the navigation above and never takes it.
        AddInfoTables(page, rows);
        CloseDocument(page);
        // Uses the same key as the normal path, so the line endings depend only on the path, not
        // on the kind.
        return page.Finish(Mix(seed) ^ HashText(self));
    }

    page.Add(1, "<div class=\"shopTel\">");
    AddTelParagraph(page, shop.phone1);
    if (shop.kind == ShopKind::Full) {
        page.Add(2, "<p class=\"telNote\">ご予約専用</p>");
        AddTelParagraph(page, shop.phone2);
    }
    page.Add(1, "</div>");
    AddInfoTables(page, rows);
    if (shop.kind == ShopKind::Full) {
        page.Add(1, "<div class=\"shopLinks\">");
        page.Add(2, "<a href=\"" + shop.homepage + "\" target=\"_blank\" rel=\"nofollow\">");
        page.Add(3, "お店のホームページ:" + shop.homepage);
        page.Add(2, "</a>");
        page.Add(1, "</div>");
    }
    page.Add(1, "<p class=\"updateDateText\">" + shop.updated + " 更新</p>");
    page.Add(1, "<p class=\"aboutAlike\">");
    page.Add(2, "<span class=\"aboutAlikeText\">掲載情報はAlike デモが作成した架空のものです</span>");
    page.Add(1, "</p>");
    page.Add(1, "<h3 class=\"messageTitle\">お店からのメッセージ</h3>");
    page.Add(1, "<p class=\"message\">皆さまのご来店を心よりお待ちしております。</p>");
    // The message section is the shop's own text and may name other numbers; a reader stops above it.
    page.Add(1, "<div class=\"shopMessageTel\">");
    AddTelParagraph(page, shop.phone2);
    page.Add(1, "</div>");
    CloseDocument(page);
    return page.Finish(Mix(seed) ^ HashText(self));
}

// --- Searches ------------------------------------------------------------------------------------------

struct Search {
    int prefecture = 0; // 0: the whole country
    int subArea = 0;    // 0: the whole prefecture
    int genre = 0;      // 0: every genre ("lst")
    int subGenre = 0;   // 0: the whole genre
    // Decoded text that followed "fwt"; empty when there is no keyword.
    std::string keyword;
};

// Maps a result index to a shop key. Each unset dimension is peeled off with modulo and division,
// in the order prefecture, sub-area, genre, and what remains becomes the serial. Example: with
// prefecture 13 (four sub-areas) and genre 5 fixed, index 9 gives sub-area 9 % 4 + 1 = 2 and
// serial 9 / 4 = 2, plus keywordOffset.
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
    key.serial = rest + keywordOffset;
    // Example: with three sub-genres and sub-genre 2, serial 2 becomes 2 * 3 + 1 = 7, and 7 % 3 +
    // 1 gives back 2.
    if (search.subGenre != 0) {
        // A shop belongs to sub-genre serial % count + 1, so the sub-genre's shops are a slice of the genre's.
        key.serial = key.serial * SubGenreCount(key.genre) + search.subGenre - 1;
    }
    return key;
}

// Gives "全国のお店" when nothing is set. A sub-genre name replaces the genre name, and a sub-area name
// follows the prefecture's short name after a space.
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

// Builds the full shop only to print its name, catch copy, intro and area. Sponsored entries get
// the "pr" class and the "pr" click label.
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

// The hit count line and the entries, sponsored ones first and one more among the regular entries.
void AddResults(Page& page, std::uint64_t seed, int shops, const Search& search, std::string_view target) {
    // The offset is 0 without a keyword and 1 to 97 with one, so keyword searches list other
    // serials than the plain search.
    const int keywordOffset = search.keyword.empty() ? 0 : static_cast<int>(HashText(search.keyword) % 97) + 1;
    page.Add(1, "<div class=\"searchResult\">");
    page.Add(2, "<span class=\"fcLRed\">検索結果 " + std::to_string(shops) + "件</span>");
    page.Add(2, "<span class=\"searchRange\">" + std::string(shops > 0 ? "1～" + std::to_string(shops) : "0") +
                    "件を表示</span>");
    page.Add(1, "</div>");
    // This early return also keeps rng.Below(shops) below from dividing by zero.
    if (shops == 0) {
        page.Add(1, "<p class=\"noResult\">条件に合うお店が見つかりませんでした。</p>");
        return;
    }
    // Seeded from seed + 2 and the path, so the sponsored picks differ from page to page but
    // repeat on reload.
    Rng rng(Mix(seed + 2) ^ HashText(target));
    auto sponsoredKey = [&]() {
        // A random regular slot supplies the area and genre. The serial is then replaced by one
        // from 9000 to 9999, so KindOf makes the entry Full.
        ShopKey key = EntryKey(search, rng.Below(shops), keywordOffset);
        key.serial = kSponsoredBase + rng.Below(1000);
        return key;
    };
    page.Add(1, "<ul class=\"shopList\">");
    AddEntry(page, seed, sponsoredKey(), true);
    AddEntry(page, seed, sponsoredKey(), true);
    // The order is two sponsored entries, regular entries 0 to 4, a third sponsored entry, then
    // the rest. With five or fewer shops only two sponsored entries appear.
    for (int i = 0; i < shops; ++i) {
        if (i == 5) {
            AddEntry(page, seed, sponsoredKey(), true);
        }
        AddEntry(page, seed, EntryKey(search, i, keywordOffset), false);
    }
    page.Add(1, "</ul>");
}

// The keyword is escaped before it enters both the title element and the heading. The breadcrumb
// links the prefecture only when one is set.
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

// --- Top, prefecture and genre pages ---------------------------------------------------------------------

std::string TopPageBody(std::uint64_t seed) {
    // Lists each region's prefectures, then every genre. The line endings are keyed on the hash of
    // "/", so the layout is fixed for a given seed.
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
    return page.Finish(Mix(seed) ^ HashText("/"));
}

// The label, field and value are written unescaped, so callers pass plain codes and names.
void AddSelectBox(Page& page, const std::string& name, const char* field, const std::string& value) {
    page.Add(2, "<li>");
    page.Add(3, "<label class=\"samaSelectLinkBox\">");
    page.Add(4, "<span class=\"samaSelectName\">" + name + "</span>");
    page.Add(4, std::string("<input type=\"radio\" name=\"") + field + "\" value=\"" + value + "\" />");
    page.Add(3, "</label>");
    page.Add(2, "</li>");
}

// Lists the radio choices: the whole prefecture, each sub-area, all genres as "lst", then each
// genre as "G" plus three digits.
std::string PrefecturePageBody(std::uint64_t seed, int pref) {
    const PrefectureInfo& info = Prefecture(pref);
    Page page;
    OpenDocument(page, std::string(info.shortName) + "のグルメ・レストラン");
    OpenBody(page);
    page.Add(1, "<h1 class=\"areaTitle\">" + std::string(info.shortName) + "のグルメ・レストラン</h1>");
    page.Add(1, "<h3 class=\"samaSelectTitle\">エリアを選ぶ</h3>");
    page.Add(1, "<ul class=\"samaSelectList\">");
    AddSelectBox(page, std::string(info.shortName) + "エリアすべて", "sa", "SA" + Digits(pref, 2));
    for (int s = 1; s <= SubAreaCount(pref); ++s) {
        AddSelectBox(page, info.subAreas[static_cast<std::size_t>(s - 1)].name, "sa", SubAreaCode(pref, s));
    }
    page.Add(1, "</ul>");
    page.Add(1, "<h3 class=\"samaSelectTitle\">ジャンルを選ぶ</h3>");
    page.Add(1, "<ul class=\"samaSelectList\">");
    AddSelectBox(page, "ジャンルすべて", "genre", "lst");
    for (int k = 1; k <= kGenreCount; ++k) {
        AddSelectBox(page, Genre(k).name, "genre", "G" + Digits(k, 3));
    }
    page.Add(1, "</ul>");
    CloseDocument(page);
    return page.Finish(Mix(seed) ^ HashText(PrefecturePath(pref)));
}

std::string GenrePageBody(std::uint64_t seed, int shops, int genre, std::string_view target) {
    const GenreInfo& info = Genre(genre);
    Page page;
    OpenDocument(page, std::string(info.name) + "特集");
    OpenBody(page);
    page.Add(1, "<h1 class=\"genreTitle\">" + std::string(info.name) + "特集</h1>");
    page.Add(1, "<h3 class=\"sideTitle\">エリアから探す</h3>");
    page.Add(1, "<ul class=\"sideList\">");
    // Each link is a prefecture-plus-genre search path, for example "/SA13/G005/".
    for (int n = 1; n <= kPrefectureCount; ++n) {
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
    // A genre-only search; EntryKey fills in prefecture, sub-area and serial from each index.
    Search search;
    search.genre = genre;
    AddResults(page, seed, shops, search, target);
    CloseDocument(page);
    return page.Finish(Mix(seed) ^ HashText(target));
}

// Fixed body with LF endings only; it does not go through Page.
std::string NotFoundBody() {
    return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n<title>404 Not Found</title>\n"
           "</head>\n<body>\n<p>お探しのページは見つかりませんでした。</p>\n</body>\n</html>\n";
}

// --- Addresses ---------------------------------------------------------------------------------------------

// "SA" + two digits naming a prefecture; 0 when the segment is not one.
int ParsePrefecture(std::string_view segment) {
    // Accepts "SA01" up to kPrefectureCount. "SA00" and anything past the count give 0, which
    // callers read as no match.
    if (segment.size() != 4 || segment.substr(0, 2) != "SA" || segment[2] < '0' || segment[2] > '9' ||
        segment[3] < '0' || segment[3] > '9') {
        return 0;
    }
    const int n = (segment[2] - '0') * 10 + (segment[3] - '0');
    return n >= 1 && n <= kPrefectureCount ? n : 0;
}

// "G" + three digits naming a genre; 0 when the segment is not one.
int ParseGenre(std::string_view segment) {
    // Requires exactly three digits: "G005" gives 5, while "G05" gives 0.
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
    // With prefix "X" and parent 13, "X1302" gives 2 when the count is at least 2.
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
    // Any other segment, including an own code out of range, maps by hash into 1 to count, so
    // count must be positive.
    return static_cast<int>(HashText(segment) % static_cast<std::uint64_t>(count)) + 1;
}

// "lst" stands for every genre, so it counts as a genre piece even though ParseGenre returns 0 for
// it.
bool IsGenrePiece(std::string_view segment) {
    return segment == "lst" || ParseGenre(segment) != 0;
}
bool IsKeywordPiece(std::string_view segment) {
    return segment.substr(0, 3) == "fwt";
}

// area piece ("SAnn/" [+ sub-area "/"]) + genre piece ("lst/" or "Gnnn/" [+ sub-genre "/"]) + "fwt" keyword
std::optional<Search> ParseSearch(const std::vector<std::string_view>& segments) {
    // Example: ["SA13", "X1302", "G005", "SG0502", "fwtramen"] gives prefecture 13, sub-area 2,
    // genre 5, sub-genre 2 and keyword "ramen". Only the genre piece is required.
    Search search;
    std::size_t i = 0;
    if (i < segments.size() && segments[i].substr(0, 2) == "SA") {
        search.prefecture = ParsePrefecture(segments[i]);
        if (search.prefecture == 0) {
            return std::nullopt;
        }
        ++i;
        // Any segment after the prefecture that is neither a genre piece nor a keyword piece
        // becomes the sub-area, so an unknown code still parses.
        if (i < segments.size() && !IsGenrePiece(segments[i]) && !IsKeywordPiece(segments[i])) {
            search.subArea = ParseChild(segments[i], "X", search.prefecture, SubAreaCount(search.prefecture));
            ++i;
        }
    }
    if (i >= segments.size() || !IsGenrePiece(segments[i])) {
        return std::nullopt;
    }
    search.genre = ParseGenre(segments[i]);
    ++i;
    // "lst" leaves the genre at 0, so no sub-genre segment is read after it.
    if (search.genre != 0 && i < segments.size() && !IsKeywordPiece(segments[i])) {
        search.subGenre = ParseChild(segments[i], "SG", search.genre, SubGenreCount(search.genre));
        ++i;
    }
    if (i < segments.size() && IsKeywordPiece(segments[i])) {
        search.keyword = DecodeForm(segments[i].substr(3));
        ++i;
    }
    // Leftover segments make the path fail to parse.
    if (i != segments.size()) {
        return std::nullopt;
    }
    return search;
}

// Splits on '/' and drops empty pieces: "/SA13//G005/" gives "SA13" and "G005", and "/" gives
// none. The loop runs while start <= size, so a last piece without a trailing slash is kept.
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

// Prefecture and genre take two digits each, the sub-area one and the serial four; ParseShopPiece
// reads the same widths back.
std::string ShopPiece(const ShopKey& key) {
    return "str1" + Digits(key.prefecture, 2) + Digits(key.subArea, 1) + Digits(key.genre, 2) + Digits(key.serial, 4);
}

// Sponsored serials always give Full. Otherwise the hashed code modulo 10 picks Notice for 0 and
// 1, Partial for 2 and 3, and Full for 4 to 9.
ShopKind KindOf(const ShopKey& key) {
    if (key.serial >= kSponsoredBase) {
        return ShopKind::Full;
    }
    switch (Mix(HashText(ShopPiece(key))) % 10) {
    case 0:
    case 1:
        return ShopKind::Notice;
    case 2:
    case 3:
        return ShopKind::Partial;
    default:
        return ShopKind::Full;
    }
}

// A shop count outside 0 to kMaxShopsPerPage is clamped into that range.
DemoSite::DemoSite(std::uint64_t seed, int shopsPerPage)
    : seed_(seed), shopsPerPage_(std::clamp(shopsPerPage, 0, kMaxShopsPerPage)) {}

DemoPage DemoSite::Answer(std::string_view target) const {
    // The query string is dropped; the path alone chooses the page and keys its randomness.
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') {
        return {404, NotFoundBody()};
    }
    const std::vector<std::string_view> segments = Segments(path);
    // No segments means a root path such as "/" or "//", which serves the top page.
    if (segments.empty()) {
        return {200, TopPageBody(seed_)};
    }
    // A single segment is tried as a prefecture, then a genre, then a shop code. If none matches,
    // it falls through to ParseSearch, so "/lst/" lists every genre, and a failed parse ends in a
    // 404.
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
