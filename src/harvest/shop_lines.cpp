/*
 * Turns the raw lines of one loaded shop page into a ShopRecord. ReadShopRecord sets the shop ID,
 * intro and detail address, then ShopWalk visits the lines in order. ReadLine picks a rule by the
 * first three or four characters of each trimmed line and passes the line to a reader that writes
 * record columns. Many readers look at neighbouring lines at fixed offsets, so the result depends
 * on the page's line layout. The one shared flag, notice_, turns on the notice readers. The walk
 * ends at the message heading, at the bottom navigation after a notice, or on a stop request.
 */
#include "common/page_text.h"
#include "common/text.h"
#include "harvest/info_table.h"
#include "harvest/shop_page.h"

namespace zbg {

namespace {

// Texts of the page compared after conversion, and fixed values written, in CP932.
struct ShopTexts {
    Cp932 listSeparator = ToCp932("、");
    Cp932 updated = ToCp932("更新");
    Cp932 reviews = ToCp932("口コミ");
    Cp932 homepage = ToCp932("お店のホームページ");
    // Not compared with the page: written as the fixed value of the infection column when the
    // infection link is seen.
    Cp932 infectionInfo = ToCp932("有り");
    Cp932 source = ToCp932("Alikeからの出典");
    Cp932 genreTitle = ToCp932("ジャンル");
    Cp932 areaTitle = ToCp932("エリア");
    // A heading with exactly this text is a stop marker for the walk.
    Cp932 messageHeading = ToCp932("お店からのメッセージ");
};

// A function-local static, so the texts are converted on the first call and every later walk
// shares them.
const ShopTexts& Texts() {
    static const ShopTexts texts;
    return texts;
}

// Removes every occurrence of piece, ignoring case, by replacing it with an empty text.
PageText RemoveAll(const PageText& text, Cp932Piece piece) {
    return ReplaceAllNoCase(text, piece, "");
}

// The value of a structured-data line ("key": "value",): everything after the first colon,
// without double quotes and commas, trimmed. Nothing when the line has no colon.
bool CutValue(std::string_view line, PageText& value) {
    const PageText plain = PagePlainLine(line);
    const std::size_t colon = FindText(plain, ":");
    if (colon == std::string::npos) {
        return false;
    }
    // Example: the line "latitude": "35.6", gives ' "35.6",' after the first colon, then 35.6 once
    // quotes, commas and spaces go. A comma inside the value is removed too, and a later colon
    // stays.
    value = TrimText(RemoveAll(RemoveAll(plain.substr(colon + 1), "\""), ","));
    return true;
}

// In place: a page of many items must not copy the whole list for each one.
void AppendItem(PageText& column, const PageText& item, const Cp932& separator) {
    // An empty item adds nothing, so no doubled separator appears.
    if (item.empty()) {
        return;
    }
    // The separator goes only between items. Example: column A and item B give A, the list
    // separator, then B.
    if (!column.empty()) {
        column += separator;
    }
    column += item;
}

// Holds references to the lines, the record being filled and the stop token, and owns none of
// them; it lives only within ReadShopRecord's call.
class ShopWalk {
public:
    ShopWalk(const std::vector<std::string>& lines, ShopRecord& record, const StopToken& stop)
        : lines_(lines), record_(record), stop_(stop), texts_(Texts()) {}

    void Run() {
        // A single forward pass. Rules that look ahead read later lines themselves, and those
        // lines are still visited again on their own turn.
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (!ReadLine(i)) {
                return;
            }
            // Polled after every line, so a stop leaves the record with only what the lines seen
            // so far gave.
            if (stop_.StopRequested()) {
                return;
            }
        }
    }

private:
    // Overwrites the column, so a later matching line wins unless its rule first checks that the
    // column is empty.
    void Set(std::size_t column, PageText value) { record_[column] = std::move(value); }

    // Guards the look-ahead rules, which read lines at fixed offsets after i.
    bool Exists(std::size_t index) const { return index < lines_.size(); }
    bool Contains(std::size_t index, std::string_view marker) const { return ContainsText(lines_[index], marker); }

    // Applies the first rule that takes line i; false when a stop marker ends the walk.
    bool ReadLine(std::size_t i) {
        // At most four characters; a shorter line gives a shorter head, and the longer comparisons
        // below then fail.
        const std::string_view head4 = TrimView(lines_[i]).substr(0, 4);
        // Every rule's line begins with a double quote or a tag.
        if (head4.empty() || (head4[0] != '"' && head4[0] != '<')) {
            return true;
        }
        PageText value;
        if (head4 == "\"nam" && i >= 2 && Head4(lines_[i - 1]) == "\"@id") {
            // The empty check keeps the first name found, whether it came from here or from an
            // <h1> line.
            if (CutValue(lines_[i], value) && record_[kColShopName].empty()) {
                Set(kColShopName, value);
            }
            return true;
        }
        // Phone, latitude and longitude from the structured data; each later match overwrites the
        // earlier one.
        if (head4 == "\"tel" || head4 == "\"lat" || head4 == "\"lon") {
            const std::size_t column =
                head4 == "\"tel" ? kColPhone1 : (head4 == "\"lat" ? kColLatitude : kColLongitude);
            if (CutValue(lines_[i], value)) {
                Set(column, value);
            }
            return true;
        }
        // The tag rules compare three characters, so the trailing space in "<p " and "<a " keeps
        // longer tag names such as <pre> out.
        const std::string_view head3 = head4.substr(0, 3);
        if (head3 == "<h1") {
            if (record_[kColShopName].empty()) {
                Set(kColShopName, TrimText(PageTextLine(lines_[i])));
            }
        } else if (head3 == "<th") {
            // Receives the whole line list and the stop token, so the row reader can read past
            // line i.
            ReadInfoTableRow(lines_, i, record_, stop_);
        } else if (head3 == "<p ") {
            ReadParagraph(i);
        } else if (head3 == "<a ") {
            ReadLink(i);
        } else if (head3 == "<dt") {
            ReadNoticeTitle(i);
        } else if (head3 == "<st") {
            // The review count without its parentheses. A recommendReportNum link writes the same
            // column, so whichever comes last stays.
            Set(kColReviewCount, RemoveAll(RemoveAll(PageTextLine(lines_[i]), "("), ")"));
        } else if (head3 == "<dd") {
            ReadNoticeValue(i);
        } else if (head3 == "<sp") {
            if (Contains(i, "aboutAlikeText\"")) {
                Set(kColSource, texts_.source);
            }
        } else if (head3 == "<h3") {
            // Returning false ends the walk at the message heading; an <h3 with any other text
            // continues it.
            return PageTextLine(lines_[i]) != texts_.messageHeading;
        } else if (head3 == "<di") {
            if (Contains(i, "\"notice\"")) {
                // Once on, notice_ is never cleared for the rest of the page.
                notice_ = true;
            }
            // A shopNav bottom division ends the walk only after a notice division has been seen.
            return !(notice_ && Contains(i, "shopNav bottom"));
        }
        return true;
    }

    // Paragraph lines are chosen by the class text they contain; the first match in this order
    // wins.
    void ReadParagraph(std::size_t i) {
        if (Contains(i, "shopInfoInnerItemTitle")) {
            ReadInfoItem(i);
        } else if (Contains(i, "updateDateText")) {
            Set(kColUpdated, TrimText(RemoveAll(PageTextLine(lines_[i]), texts_.updated)));
        } else if (Contains(i, "shopNameRuby")) {
            Set(kColShopNameKana, TrimText(PageTextLine(lines_[i])));
        } else if (Contains(i, "=\"tel\"")) {
            // The number sits on the next line, so a tel paragraph on the last line gives nothing.
            if (!Exists(i + 1)) {
                return;
            }
            const PageText phone = TrimText(PageTextLine(lines_[i + 1]));
            // The first number fills Phone1, a different later one goes to Phone2, and an equal
            // one is dropped. Example: 03-1 then 03-2 gives Phone1 03-1 and Phone2 03-2; a third,
            // 03-3, would overwrite Phone2.
            if (record_[kColPhone1].empty()) {
                Set(kColPhone1, phone);
            } else if (phone != record_[kColPhone1]) {
                Set(kColPhone2, phone);
            }
        }
    }

    // A genre or area item: up to three lines joined before the tags go, so a tag split over
    // them is removed whole. The line before tells which list the item belongs to.
    void ReadInfoItem(std::size_t i) {
        PageText joined;
        // Joins lines i, i+1 and i+2 as plain text, taking fewer near the end of the page or after
        // a stop request.
        for (std::size_t k = 0; k < 3 && !stop_.StopRequested() && i + k + 1 < lines_.size(); ++k) {
            joined += PagePlainLine(lines_[i + k]);
        }
        if (i == 0) {
            return;
        }
        std::size_t column = 0;
        // The area test must come first, because shopInfoInnerItemArea also contains
        // shopInfoInnerItem.
        if (Contains(i - 1, "shopInfoInnerItemArea")) {
            column = kColArea;
        } else if (Contains(i - 1, "shopInfoInnerItem")) {
            column = kColGenre;
        } else {
            return;
        }
        // An item that is empty once its tags are stripped is skipped by AppendItem.
        AppendItem(record_[column], StripTags(joined), texts_.listSeparator);
    }

    void ReadLink(std::size_t i) {
        // Three kinds of link: the infection link sets a fixed text, the report-number link sets
        // the review count, and any other link checks the next line for the homepage label.
        if (Contains(i, "'infection'")) {
            Set(kColInfection, texts_.infectionInfo);
        } else if (Contains(i, "recommendReportNum")) {
            const PageText text = RemoveAll(RemoveAll(PageTextLine(lines_[i]), "("), ")");
            // Example: a link text of the reviews label followed by (12) becomes 12.
            Set(kColReviewCount, TrimText(RemoveAll(text, texts_.reviews)));
        } else if (Exists(i + 1)) {
            const PageText text = PageTextLine(lines_[i + 1]);
            const std::size_t colon = FindText(text, ":");
            // Only a next line that holds the homepage label and a colon gives the address:
            // everything after its first colon, trimmed.
            if (ContainsText(text, texts_.homepage) && colon != std::string::npos) {
                Set(kColHomepage, TrimText(text.substr(colon + 1)));
            }
        }
    }

    void ReadNoticeTitle(std::size_t i) {
        // Needs the notice flag and a line four ahead, because the value is read from there.
        if (!notice_ || !Exists(i + 4)) {
            return;
        }
        const PageText title = PageTextLine(lines_[i]);
        if (title == texts_.genreTitle) {
            // Overwrites whatever ReadInfoItem may have joined into the genre column.
            Set(kColGenre, PageTextLine(lines_[i + 4]));
        } else if (title == texts_.areaTitle) {
            Set(kColArea, PageTextLine(lines_[i + 4]));
        }
    }

    void ReadNoticeValue(std::size_t i) {
        if (!notice_) {
            return;
        }
        // The phone comes from the tel value line itself, while the address joins the lines two to
        // four after the access line, with no separator.
        if (Contains(i, "tel\"")) {
            Set(kColPhone1, PageTextLine(lines_[i]));
        } else if (Contains(i, "access\"") && Exists(i + 4)) {
            Set(kColAddress, PageTextLine(lines_[i + 2]) + PageTextLine(lines_[i + 3]) + PageTextLine(lines_[i + 4]));
        }
    }

    const std::vector<std::string>& lines_;
    ShopRecord& record_;
    const StopToken& stop_;
    const ShopTexts& texts_;
    bool notice_ = false; // on from a "notice" division line to the end of the page
};

} // namespace

ShopRecord ReadShopRecord(const PageText& piece, const PageText& intro, const PageText& url,
                          const std::vector<std::string>& lines, const StopToken& stop) {
    ShopRecord record;
    // Example: piece str123 gives the shop ID 123; every str is removed, ignoring case.
    record[kColShopId] = RemoveAll(piece, "str");
    record[kColIntro] = TrimText(intro);
    record[kColDetailUrl] = url;
    // With an empty line list, as RowWithoutPage passes, the walk does nothing and only the three
    // columns above are set.
    ShopWalk(lines, record, stop).Run();
    return record;
}

} // namespace zbg
