#include "harvest/info_table.h"

#include <array>

#include "common/page_text.h"
#include "common/text.h"

namespace zbg {

namespace {

// Cells are looked for at most this many lines after their label line.
constexpr std::size_t kMaxCellOffset = 20;

const std::vector<Cp932>& InfoLabels() {
    static const std::vector<Cp932> labels = [] {
        const std::array<const char*, 31> utf8 = {
            "住所",
            "アクセス",
            "電話",
            "営業時間",
            "お問い合わせ時間",
            "ネット予約受付時間",
            "定休日",
            "平均予算",
            "ネット予約のポイント利用",
            "クレジットカード",
            "電子マネー",
            "QRコード決済",
            "料金備考",
            "総席数",
            "最大宴会収容人数",
            "個室",
            "座敷",
            "掘りごたつ",
            "貸切",
            "禁煙・喫煙",
            "携帯の電波",
            "Wi-Fi",
            "バリアフリー",
            "駐車場",
            "その他設備",
            "飲み放題",
            "食べ放題",
            "お酒",
            "お子様連れ",
            "ウェディングパーティー",
            "備考",
        };
        std::vector<Cp932> cp932;
        for (const char* label : utf8) {
            cp932.push_back(ToCp932(label));
        }
        return cp932;
    }();
    return labels;
}

bool EndsCell(const PageText& cell) {
    return cell.bytes() == "</td>" || cell.bytes() == "</tr>" || cell.bytes() == "<tr>";
}

} // namespace

std::optional<std::size_t> FindInfoColumn(const Cp932& label) {
    const std::vector<Cp932>& labels = InfoLabels();
    for (std::size_t k = 0; k < labels.size(); ++k) {
        if (label.size() == labels[k].size() && EqualTextNoCase(label, labels[k])) {
            // Column 9 (the second phone number) has no label.
            return k < 3 ? k + 6 : k + 7;
        }
    }
    return std::nullopt;
}

void ReadInfoTableRow(const std::vector<std::string>& lines, std::size_t index, ShopRecord& record,
                      const StopToken& stop) {
    Cp932 label = TextLine(lines[index]);
    if (label.empty() && index + 1 < lines.size()) {
        label = TextLine(lines[index + 1]);
    }
    const std::optional<std::size_t> column = FindInfoColumn(label);
    // Phone numbers come from the page's own phone lines, never from the table.
    if (!column || *column == kColPhone1) {
        return;
    }

    std::size_t offset = 1;
    if (*column == kColPointUse) {
        offset = 3;
    } else if (*column == kColWedding) {
        offset = 2;
    }
    // The page's last line is never read as a cell line.
    const std::size_t lastIndex = lines.size() - 1;
    PageText value;
    while (!stop.StopRequested() && index + offset < lastIndex && offset <= kMaxCellOffset) {
        PageText cell = PagePlainLine(lines[index + offset]);
        if (EndsCell(cell)) {
            break;
        }
        // Without a '<' there is no break, no paragraph and no tag to take out.
        if (cell.bytes().find('<') != std::string_view::npos) {
            cell = StripTags(ReplaceAllNoCase(ReplaceAllNoCase(cell, "<br />", "[BR]"), "<p>", "[BR]"));
        }
        value += cell;
        ++offset;
    }
    if (value.empty()) {
        return;
    }
    value = ReplaceAllNoCase(value, "[BR]", " ");
    if (*column == kColAddress) {
        value = ToHalfWidth(value);
    }
    record[*column] = TrimText(value);
}

} // namespace zbg
