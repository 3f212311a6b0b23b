// Shops: what a shop key grows into, and the shop page in its full, partial and notice forms.

#include <algorithm>
#include <array>

#include "demo_data.h"
#include "demo_parts.h"

namespace zbg::demo {
namespace detail {

// Accepts exactly "str" followed by ten digits whose first is 1, the layout ShopPiece writes:
// "str1132050042" gives prefecture 13, sub-area 2, genre 5 and serial 42. Only one digit holds the
// sub-area, and the prefecture, sub-area and genre must exist; the serial's four digits need no
// further check.
std::optional<ShopKey> ParseShopPiece(std::string_view piece) {
    if (piece.size() != 13 || piece.substr(0, 3) != "str" || piece[3] != '1') {
        return std::nullopt;
    }
    for (char c : piece.substr(3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // stoi cannot fail here, as every character after "str" was checked to be a digit.
    auto number = [&](std::size_t from, std::size_t length) {
        return std::stoi(std::string(piece.substr(from, length)));
    };
    ShopKey key{number(4, 2), number(6, 1), number(7, 2), number(9, 4)};
    if (key.prefecture < 1 || key.prefecture > kPrefectureCount || key.subArea < 1 ||
        key.subArea > SubAreaCount(key.prefecture) || key.genre < 1 || key.genre > kGenreCount) {
        return std::nullopt;
    }
    return key;
}

namespace {

// digits: 10 for a fixed line, 11 for an 050 line.
std::string Phone(Rng& rng, std::string_view areaCode, int digits) {
    // The subscriber part starts with 0, which no real number does, so no real line is ever shown.
    const int exchangeDigits = digits - 1 - static_cast<int>(areaCode.size()) - 4;
    // The exchange gets whatever digits the area code and the four-digit last part leave: area
    // code "3" at 10 digits gives 10 - 1 - 1 - 4 = 4, so "03-0nnn-nnnn"; the 050 line gives 11 - 1
    // - 2 - 4 = 4, so "050-0nnn-nnnn".
    std::string exchange = "0";
    for (int d = 1; d < exchangeDigits; ++d) {
        exchange += static_cast<char>('0' + rng.Below(10));
    }
    return "0" + std::string(areaCode) + "-" + exchange + "-" + Digits(rng.Below(10000), 4);
}

} // namespace

// Every fact comes from the seed and the key alone, so a result entry and the shop page it links
// to describe the same shop. The draws from rng run in a fixed order, and adding, removing or
// moving one changes every later field of every shop.
Shop MakeShop(std::uint64_t seed, const ShopKey& key) {
    const PrefectureInfo& pref = Prefecture(key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(key.subArea - 1)];
    const GenreInfo& genre = Genre(key.genre);
    Shop shop;
    shop.key = key;
    shop.kind = KindOf(key);
    shop.piece = ShopPiece(key);
    // The same rule that EntryKey relies on when a search names a sub-genre.
    shop.subGenre = key.serial % SubGenreCount(key.genre) + 1;
    Rng rng(Mix(seed) ^ HashText(shop.piece));

    const NamePiece& style = rng.Pick(genre.styles);
    const NamePiece& head = rng.Pick(NameHeads());
    const NamePiece& tail = rng.Pick(NameTails());
    // One name in three joins its parts with a full-width space.
    const char* gap = rng.Below(3) == 0 ? "　" : " ";
    // A third of the shops carry characters CP932 lacks, so that the demo shows what a Shift-JIS
    // file loses. Drawn apart from the shop's other facts, which stay as they are without it.
    Rng accentRng(Mix(seed + 3) ^ HashText(shop.piece));
    const AccentInfo* accent = accentRng.Below(3) == 0 ? &accentRng.Pick(Accents()) : nullptr;
    // An accent replaces a piece only where its member is set; a null member keeps the shop's own
    // text.
    const auto accented = [accent](const char* own, const char* AccentInfo::*piece) {
        return accent != nullptr && accent->*piece != nullptr ? accent->*piece : own;
    };
    const std::string around = accent != nullptr ? accent->around : "";
    // around wraps the head and tail on both sides when an accent is drawn, and is empty
    // otherwise.
    shop.name = std::string(accented(style.text, &AccentInfo::style)) + gap + around +
                accented(head.text, &AccentInfo::head) + tail.text + around + gap + area.station + "店";
    shop.kana = std::string(accented(style.kana, &AccentInfo::styleKana)) + " " +
                accented(head.kana, &AccentInfo::headKana) + tail.kana;
    shop.phone1 = Phone(rng, pref.areaCode, 10);
    shop.phone2 = Phone(rng, "50", 11);
    shop.town = rng.PickText(
        {"本町", "中央", "栄町", "駅前", "緑町", "旭町", "幸町", "錦町", "末広町", "若葉町", "元町", "大手町"});
    shop.numbers = Wide(rng.Between(1, 6)) + "－" + Wide(rng.Between(1, 30)) + "－" + Wide(rng.Between(1, 20));
    shop.building = std::string(rng.PickText({"第一", "中央", "グランド", "サン", "みどり", "さくら", "パーク"})) +
                    "ビル" + (rng.Below(5) == 0 ? std::string("Ｂ１") : Wide(rng.Between(1, 8))) + "Ｆ";
    // The prefecture's centre in micro-degrees, rounded, moved by up to 50000 micro-degrees
    // (0.05°) each way: 35.5 becomes 35500000 and, with an offset of -1234, prints as 35.498766.
    const long latitude = static_cast<long>(pref.latitude * 1000000.0 + 0.5) + rng.Between(-50000, 50000);
    const long longitude = static_cast<long>(pref.longitude * 1000000.0 + 0.5) + rng.Between(-50000, 50000);
    shop.latitude = Degrees(latitude);
    shop.longitude = Degrees(longitude);
    shop.reviews = rng.Between(0, 240);
    // Days stop at 28 so that every month gives a real day.
    shop.updated = std::to_string(rng.Between(2025, 2026)) + "/" + Digits(rng.Between(1, 12), 2) + "/" +
                   Digits(rng.Between(1, 28), 2);
    // Uses the plain latin pieces, so an accent never reaches the homepage address.
    shop.homepage = std::string("https://") + head.latin + tail.latin + ".example/" + shop.piece.substr(3) + "/";
    shop.walk = Wide(rng.Between(1, 12));
    shop.stationExit = rng.PickText({"東口", "西口", "南口", "北口", "中央口", ""});
    shop.catchCopy = "【" + std::string(area.station) + "駅徒歩" + shop.walk + "分】" +
                     rng.PickText({"旬の食材を使った自慢の料理", "落ち着いた個室でゆったり", "宴会コースは飲み放題付き",
                                   "地元の食材にこだわった一品料理", "少人数から大人数まで対応"});
    // Drawn whether or not an accent replaces it, so the main stream makes the same draws for
    // every shop.
    const char* introStart = rng.PickText(
        {"仕事帰りの一杯にも、", "ご家族でのお食事にも、", "記念日のお祝いにも、", "女子会や歓送迎会にも、"});
    shop.intro = std::string(accent != nullptr ? accent->introStart : introStart) +
                 genre.subGenres[static_cast<std::size_t>(shop.subGenre - 1)] + "が楽しめる" + genre.name +
                 "のお店です。";
    return shop;
}

namespace {

struct InfoRow {
    const char* label;
    std::vector<std::string> cell;
};

// Draws from its own stream (seed + 1), so the table can change without moving any fact MakeShop
// makes. The elements of a braced list are evaluated in order, so the draws follow the row order
// and a new row shifts only the rows after it.
std::vector<InfoRow> InfoRows(std::uint64_t seed, const Shop& shop) {
    const PrefectureInfo& pref = Prefecture(shop.key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(shop.key.subArea - 1)];
    Rng rng(Mix(seed + 1) ^ HashText(shop.piece));
    // Between 12 and 120; the largest party is half of it, so 45 seats give 22.
    const int seats = rng.Between(12, 120);
    // Budget 3 gives a dinner range of 3001～4000円 and a lunch of 3 * 300 + 500 = 1400円.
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
    // Partial shops lose these rows only after every row has been drawn, so dropping them moves no
    // value in the rows that stay.
    if (shop.kind == ShopKind::Partial) {
        static constexpr std::array<std::string_view, 12> kLeftOut = {
            "お問い合わせ時間", "ネット予約受付時間", "ネット予約のポイント利用",
            "電子マネー",       "QRコード決済",       "料金備考",
            "最大宴会収容人数", "掘りごたつ",         "Wi-Fi",
            "その他設備",       "食べ放題",           "ウェディングパーティー"};
        std::erase_if(rows, [](const InfoRow& row) {
            // find compares the label's text with each name, as the const char* label compares
            // with string_view by content.
            return std::find(kLeftOut.begin(), kLeftOut.end(), row.label) != kLeftOut.end();
        });
    }
    return rows;
}

// Writes the label and then each cell string on a line of its own, so a reader finds every value
// line beneath its label.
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

// Splits the rows into two tables at the 総席数 row, which no partial page drops, so both headings
// always appear.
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

// JSON-LD in tab-indented lines; partial shops leave out the name and telephone. The last member
// of each object carries no comma, as JSON requires.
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

// Each link sits on its own line inside a paragraph of its own div.
void AddItem(Page& page, const char* divClass, const std::string& href, const std::string& text) {
    page.Add(2, std::string("<div class=\"") + divClass + "\">");
    page.Add(3, "<p class=\"shopInfoInnerItemTitle\">");
    page.Add(4, "<a href=\"" + href + "\">" + text + "</a>");
    page.Add(3, "</p>");
    page.Add(2, "</div>");
}

// The number alone fills its line, between the paragraph's tags.
void AddTelParagraph(Page& page, const std::string& number) {
    page.Add(2, "<p class=\"tel\">");
    page.Add(3, number);
    page.Add(2, "</p>");
}

// The block a notice page shows in place of the phone box: genre and area links, the first phone
// number, the address over three lines and the review count.
void AddNoticeBlock(Page& page, const Shop& shop) {
    const PrefectureInfo& pref = Prefecture(shop.key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(shop.key.subArea - 1)];
    page.Add(1, "<div class=\"notice\">");
    page.Add(2, "<p class=\"noticeText\">このお店は現在、店舗情報の更新を停止しています。</p>");
    page.Add(1, "</div>");
    page.Add(1, "<dl class=\"noticeInfo\">");
    // Each dt/dd pair holds a single link inside a one-item list.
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

} // namespace

// The header, category links and body depend on the kind: the kana line is dropped for partial
// shops, and the review and infection links, the reservation number and the homepage appear only
// for full ones.
std::string ShopPageBody(std::uint64_t seed, const Shop& shop) {
    const PrefectureInfo& pref = Prefecture(shop.key.prefecture);
    const SubAreaInfo& area = pref.subAreas[static_cast<std::size_t>(shop.key.subArea - 1)];
    const GenreInfo& genre = Genre(shop.key.genre);
    // self doubles as the line-ending key, so a shop page has the same bytes whether or not the
    // request ended in a slash.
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

    // Built for every kind, since the notice page still writes the tables after its navigation.
    const std::vector<InfoRow> rows = InfoRows(seed, shop);
    // Notice pages take this branch and return in it, with no phone box, homepage link or message
    // section.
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
        return page.Finish(Mix(seed) ^ HashText(self));
    }

    // Full shops list both numbers here with the reservation note; partial ones list only the
    // first.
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
    // The second number reappears in the message section for full and partial shops alike.
    AddTelParagraph(page, shop.phone2);
    page.Add(1, "</div>");
    CloseDocument(page);
    return page.Finish(Mix(seed) ^ HashText(self));
}

} // namespace detail

using namespace detail;

// Ten digits after "str": 1, then the prefecture in two, sub-area in one, genre in two and serial
// in four, so prefecture 13, sub-area 2, genre 5 and serial 42 give "str1132050042".
std::string ShopPiece(const ShopKey& key) {
    return "str1" + Digits(key.prefecture, 2) + Digits(key.subArea, 1) + Digits(key.genre, 2) + Digits(key.serial, 4);
}

// Depends only on the key, never the seed, so a shop keeps its kind under every seed.
ShopKind KindOf(const ShopKey& key) {
    if (key.serial >= kSponsoredBase) {
        return ShopKind::Full;
    }
    // Residues 0 and 1 make a notice page, 2 and 3 a partial one and 4 to 9 a full one, about two,
    // two and six shops in ten.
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

} // namespace zbg::demo
