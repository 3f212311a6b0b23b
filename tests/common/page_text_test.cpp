#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "common/page_text.h"
#include "common/text.h"

namespace zbg {
namespace {

// A page line read two ways: its CP932 form must be what the readers always made of it, and its
// UTF-8 must hold what CP932 could not keep.
struct LineCase {
    const char* name;
    std::string line; // raw UTF-8 as served
    std::string utf8; // Utf8() of the line's plain text
};

TEST(PageText, KeepsWhatCp932CannotAndNothingElse) {
    const LineCase cases[] = {
        {"plain Japanese", "東京の店", "東京の店"},
        {"accented letter", "Café de Paris", "Café de Paris"},
        {"emoji", "ラーメン🍜", "ラーメン🍜"},
        {"kanji outside JIS X 0208", "𠮷野家", "𠮷野家"},
        {"wave dash stays as sent", "11:00〜22:00", "11:00〜22:00"},
        {"full-width tilde stays", "11:00～22:00", "11:00～22:00"},
        {"minus sign stays", "−5", "−5"},
        {"private use character", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"overlong form gives what it spells", "a\xC1\x81z", "aAz"},
        {"overlong NUL", "a\xC0\x80z", "a?z"},
        {"surrogate", "a\xED\xA0\x80z", "a?z"},
        {"four bytes beyond U+10FFFF", "a\xF4\x90\x80\x80z", "a?z"},
        {"overlong four bytes", "a\xF0\x80\x80\x80z", "a?z"},
        {"broken sequence empties the line", "Café \xC3(", ""},
        {"cut at the end empties the line", "🍜\xE3\x81", ""},
        {"trimmed", "  \tCafé\r ", "Café"},
    };
    for (const LineCase& c : cases) {
        const PageText text = PagePlainLine(c.line);
        EXPECT_EQ(text.bytes(), PlainLine(c.line).bytes()) << c.name;
        EXPECT_EQ(text.Utf8(), c.utf8) << c.name;
        EXPECT_EQ(ToCp932(text.Utf8()).bytes(), text.bytes()) << c.name;
        const PageText back = PageText::FromUtf8(text.Utf8());
        EXPECT_EQ(back.bytes(), text.bytes()) << c.name;
        EXPECT_EQ(back.Utf8(), text.Utf8()) << c.name;
    }
}

// Every edit the readers make, on lines mixed from pieces that CP932 keeps and pieces it does not:
// the CP932 form is the one the Cp932 helpers give, and the UTF-8 goes back to it.
TEST(PageText, EditsGiveTheCp932HelpersBytesAndKeepTheirCharacters) {
    const std::vector<std::string> pieces = {
        "<b>", "</td>", "<br />", "<p>", "&amp;", "\"", ",",  ":",  "/", "str", "STR", " ", "　", "－", "１", "９",
        "a",   "東",    "ソ",     "表",  "é",     "🍜",  "𠮷", "〜", "−", "¢",   "✨",   "(", ")",  "<",  ">",
    };
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 14);
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        for (int k = length(random); k > 0; --k) {
            line += pieces[pick(random)];
        }
        SCOPED_TRACE(line);
        const PageText text = PagePlainLine(line);
        const Cp932 plain = PlainLine(line);
        ASSERT_EQ(text.bytes(), plain.bytes());

        const auto check = [](const PageText& edited, const Cp932& expected, const char* what) {
            EXPECT_EQ(edited.bytes(), expected.bytes()) << what;
            EXPECT_EQ(ToCp932(edited.Utf8()).bytes(), edited.bytes()) << what;
        };
        check(StripTags(text), StripTags(plain), "tags");
        check(TrimText(text), TrimText(plain), "trim");
        check(ToHalfWidth(text), ToHalfWidth(plain), "half width");
        check(ReplaceAll(text, "\"", "\"\""), ReplaceAll(plain, "\"", "\"\""), "quotes");
        check(ReplaceAllNoCase(text, "str", ""), ReplaceAllNoCase(plain, "str", ""), "str");
        check(ReplaceAllNoCase(text, "&amp;", "&"), ReplaceAllNoCase(plain, "&amp;", "&"), "entity");
        check(text + text, plain + plain, "twice");
        const std::size_t slash = FindText(text, "/");
        if (slash != std::string::npos) {
            check(text.substr(slash + 1), plain.substr(slash + 1), "after the slash");
            check(text.substr(0, slash), plain.substr(0, slash), "before the slash");
        }
    }
}

TEST(PageText, EditsKeepEachCharacterWhereItWas) {
    const PageText text = PagePlainLine("<b>Café</b> &amp; 🍜　１２〜");
    EXPECT_EQ(StripTags(text).Utf8(), "Café &amp; 🍜　１２〜");
    EXPECT_EQ(ToHalfWidth(StripTags(text)).Utf8(), "Café &amp; 🍜 12〜");
    EXPECT_EQ(ReplaceAllNoCase(StripTags(text), "&amp;", "&").Utf8(), "Café & 🍜　１２〜");
    EXPECT_EQ(StripTags(text).substr(5).Utf8(), "&amp; 🍜　１２〜");
    // A character CP932 writes as '?' is no '?' of the text: a search for one finds that byte,
    // but the kept character goes where the byte goes.
    EXPECT_EQ(ReplaceAll(PagePlainLine("?🍜?"), "?", "!").Utf8(), "!!!");
}

} // namespace
} // namespace zbg
