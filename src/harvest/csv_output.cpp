#include "harvest/csv_output.h"

#include "common/text.h"

namespace zbg {

const std::string& CsvHeader() {
    static const std::string header = Utf8ToCp932(
        "\"店ID\",\"店名\",\"店名カナ\",\"ジャンル\",\"エリア\",\"店舗紹介文\",\"住所\",\"アクセス\","
        "\"電話番号1\",\"電話番号2\",\"営業時間\",\"お問い合わせ時間\",\"ネット予約受付時間\",\"定休日\","
        "\"平均予算\",\"ネット予約のポイント利用\",\"クレジットカード\",\"電子マネー\",\"QRコード決済\","
        "\"料金備考\",\"総席数\",\"最大宴会収容人数\",\"個室\",\"座敷\",\"掘りごたつ\",\"貸切\",\"禁煙・喫煙\","
        "\"携帯の電波\",\"Wi-Fi\",\"バリアフリー\",\"駐車場\",\"その他設備\",\"飲み放題\",\"食べ放題\",\"お酒\","
        "\"お子様連れ\",\"ウェディングパーティー・二次会\",\"備考\",\"感染症対策情報\",\"口コミ数\","
        "\"情報の出典元\",\"更新日\",\"緯度（世界測地系）\",\"経度（世界測地系）\",\"店舗ホームページ\","
        "\"詳細ページURL\"");
    return header;
}

void WriteCsvHeader(std::ostream& out) {
    const std::string line = CsvHeader() + "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

std::string DecodeEntities(std::string_view value) {
    static const std::string ideographicSpace = Utf8ToCp932("　");
    std::string text = ReplaceAllNoCase(value, ideographicSpace, " ");
    text = ReplaceAllNoCase(text, "&amp;", "&");
    text = ReplaceAllNoCase(text, "&nbsp;", " ");
    text = ReplaceAllNoCase(text, "&#39;", "'");
    text = ReplaceAllNoCase(text, "&lt;", "<");
    return ReplaceAllNoCase(text, "&gt;", ">");
}

std::string FormatShopRow(const ShopRecord& record) {
    std::string line;
    for (const std::string& value : record) {
        line += '"';
        // Doubled so that every CSV reader keeps the 46 fields.
        line += ReplaceAll(DecodeEntities(value), "\"", "\"\"");
        line += "\",";
    }
    line += "\r\n";
    return line;
}

void WriteShopRow(std::ostream& out, const ShopRecord& record) {
    const std::string line = FormatShopRow(record);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

} // namespace zbg
