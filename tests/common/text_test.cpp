/*
 * Tests the CP932 text helpers. Search, replace and split move by whole characters, so a trail
 * byte equal to an ASCII byte never matches. Case folding covers ASCII letters only. The file also
 * covers trimming, tag stripping, full-width to half-width, URL encoding, UTF-8 and CP932
 * conversion with its error rules, line views, line splitting and integer parsing. Most tests are
 * named case tables fed through one loop, with the name or the printed bytes streamed so a failure
 * points at its row. Cp932Helpers checks that the same helpers accept Cp932 values mixed with
 * ASCII literals.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"

namespace zbg {
namespace {

using Lines = std::vector<std::string>;
// FindText and FindTextNoCase report "no match" as this value, so the tables compare against it.
constexpr auto npos = std::string_view::npos;

// CP932 bytes of the characters the cases use.
const std::string kIdeoSpace = "\x81\x40";  // U+3000
const std::string kFullHyphen = "\x81\x7c"; // U+FF0D
const std::string kSo = "\x83\x5c";         // katakana SO, second byte is a backslash
const std::string kHyo = "\x95\x5c";        // kanji with a backslash second byte
const std::string kFullA = "\x82\x60";      // full-width A, second byte '`'
const std::string kAt = "\x81\x97";         // full-width @
const std::string kLongVowel = "\x81\x5b";  // U+30FC
const std::string kWaveDash = "\x81\x60";   // U+FF5E / U+301C
const std::string kKanjiTo = "\x93\x8c";    // U+6771
const std::string kKanjiKyo = "\x8b\x9e";   // U+4EAC
const std::string kHiraA = "\x82\xa0";      // U+3042

// The expected value is a byte offset into text, or npos. FindText and FindTextNoCase share this
// row type.
struct FindCase {
    const char* name;
    std::string text;
    std::string needle;
    std::size_t from;
    std::size_t expected;
};

// A match counts only where a character starts. A lead byte (0x81–0x9F, 0xE0–0xFC) takes the next
// byte as its trail only when that byte is in 0x40–0x7E or 0x80–0xFC; otherwise the lead stands
// alone. In "\x83\x20x" the lead is alone, so " x" is found at 1. Half-width katakana 0xB1 is one
// byte, so the following backslash matches at 1. A needle crossing a character boundary never
// matches, and a from past the end gives npos.
TEST(FindText, MatchesOnlyAtCharacterStarts) {
    const FindCase cases[] = {
        {"plain ascii", "abcabc", "ca", 0, 2},
        {"from skips earlier match", "abcabc", "abc", 1, 3},
        {"empty needle matches at from", "abc", "", 2, 2},
        {"needle longer than text", "ab", "abc", 0, npos},
        {"backslash inside SO is not a match", kSo + "x", "\\", 0, npos},
        {"backslash after SO is a match", kSo + "\\", "\\", 0, 2},
        {"second byte of kanji not a match", "a" + kHyo + "\\", "\\", 0, 3},
        {"'@' as second byte not a match", "\x81@\x81\x40", "@", 0, npos},
        {"'`' inside full-width A", kFullA + "`", "`", 0, 2},
        {"two-byte needle aligned", "x" + kSo + kHyo, kHyo, 0, 3},
        {"two-byte needle straddling characters", kSo + kHyo, "\x5c\x95", 0, npos},
        {"lone lead byte at end is a character", "ab\x83", "\x83", 0, 2},
        {"lead byte before an invalid trail is a character", "\x83\x20x", " x", 0, 1},
        {"half-width katakana is one byte", "\xb1\x5c", "\x5c", 0, 1},
        {"from past end", "abc", "a", 4, npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindText(c.text, c.needle, c.from), c.expected) << c.name;
    }
}

// The second byte of kIdeoSpace is 0x40, which is '@'. Even so, "@" is not found, because that
// byte belongs to the space. The match is exact, so "fclred" does not contain "fcLRed".
TEST(FindText, ContainsWalksFromTheFirstByte) {
    EXPECT_TRUE(ContainsText("<span class=\"fcLRed\">", "fcLRed"));
    EXPECT_FALSE(ContainsText("<span class=\"fclred\">", "fcLRed"));
    EXPECT_FALSE(ContainsText(kIdeoSpace + kAt, "@"));
    EXPECT_TRUE(ContainsText(kIdeoSpace + kAt, kAt));
}

// Only A–Z and a–z fold, and only at character starts. Pairs differing by 0x20 that are not
// letters ('[' and '{', '@' and '`') stay apart, as do high bytes such as 0xC1 and 0xE1. Trail
// bytes in the letter range also stay exact, so 0x83 0x61 never equals 0x83 0x41. A letter right
// after a two-byte character still folds.
TEST(FindText, IgnoringCaseFoldsAsciiLettersOnly) {
    const FindCase cases[] = {
        {"ascii letters fold", "xxSTRyy", "str", 0, 2},
        {"needle upper, text lower", "abc", "BC", 0, 1},
        {"full-width A is not a", kFullA, "\x82\x81", 0, npos},
        {"punctuation does not fold to letters", "[", "{", 0, npos},
        {"'@' is not '`'", "@", "`", 0, npos},
        {"folding keeps the character walk", kSo + "\\", "\\", 0, 2},
        {"high bytes compare exactly", "\xc1", "\xe1", 0, npos},
        // Second bytes in the letter range belong to their character: katakana DI is not A.
        {"second byte of a two-byte character does not fold", "\x83\x61", "\x83\x41", 0, npos},
        {"second byte does not fold the other way", "x\x83\x41", "\x83\x61", 0, npos},
        {"letter after a two-byte character folds", kSo + "A", kSo + "a", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindTextNoCase(c.text, c.needle, c.from), c.expected) << c.name;
    }
    // Folding never skips characters, so "St r" does not contain "str".
    EXPECT_TRUE(ContainsTextNoCase("Str123", "sTR"));
    EXPECT_FALSE(ContainsTextNoCase("St r", "str"));
}

struct ReplaceCase {
    const char* name;
    std::string text;
    std::string from;
    std::string to;
    std::string expected;
};

// The scan replaces the leftmost match and resumes after the inserted text. So "///" with "//" to
// "/" gives "//", not "/". Replacing "a" with "aa" in "aa" gives "aaaa" without looping. An empty
// pattern leaves the text unchanged, and matches follow the character walk.
TEST(ReplaceAll, LeftmostNonOverlappingGoingOnAfterTheReplacement) {
    const ReplaceCase cases[] = {
        {"doubled slash in three", "///", "//", "/", "//"},
        {"every occurrence", "a,b,,c", ",", ";", "a;b;;c"},
        {"replacement holding the pattern is not rescanned", "aa", "a", "aa", "aaaa"},
        {"to empty", "str123str", "str", "", "123"},
        {"no match", "abc", "x", "y", "abc"},
        {"empty pattern changes nothing", "abc", "", "y", "abc"},
        {"empty text", "", "a", "b", ""},
        {"no match inside a two-byte character", kSo + "\\", "\\", "/", kSo + "/"},
        {"case matters", "STR", "str", "", "STR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.name;
    }
}

// ASCII letters fold, but a full-width A is untouched. Two-byte patterns compare exactly, so words
// whose trail bytes differ only by ASCII case are distinct.
TEST(ReplaceAll, IgnoringCase) {
    const ReplaceCase cases[] = {
        {"mixed case removed", "StR123sTr", "str", "", "123"},
        {"shop id", "str1234", "STR", "", "1234"},
        {"hit count words", "\x8c\x9f\x8d\xf5\x8c\x8b\x89\xca 12\x8c\x8f", "\x8c\x9f\x8d\xf5\x8c\x8b\x89\xca", "",
         " 12\x8c\x8f"},
        {"full-width letters untouched", kFullA + "a", "A", "b", kFullA + "b"},
        // Kanji whose second bytes differ only as 'X'/'x' and 'V'/'v' are other words.
        {"two-byte words compare exactly", "\x8d\x78\x90\x76", "\x8d\x58\x90\x56", "", "\x8d\x78\x90\x76"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAllNoCase(c.text, c.from, c.to), c.expected) << c.name;
    }
}

// The length is 2 only for a lead byte (0x81–0x9F, 0xE0–0xFC) followed by a trail byte (0x40–0x7E,
// 0x80–0xFC). A lone 0xA0, 0xFD or half-width 0xB1 gives 1. So does a lead followed by 0x7F, 0xFD
// or 0x3F, and a lead in the last position.
TEST(CharLength, FollowsTheLeadAndTrailRanges) {
    struct Case {
        std::string text;
        std::size_t pos;
        std::size_t expected;
    } cases[] = {
        {"a", 0, 1},        {"\x81\x40", 0, 2}, {"\x9f\xfc", 0, 2}, {"\xe0\x7e", 0, 2},
        {"\xfc\x80", 0, 2}, {"\xa0\x40", 0, 1}, {"\xfd\x40", 0, 1}, {"\x81\x7f", 0, 1},
        {"\x81\xfd", 0, 1}, {"\x81\x3f", 0, 1}, {"x\x81", 1, 1},    {"\xb1\x40", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharLength(c.text, c.pos), c.expected) << testing::PrintToString(c.text);
    }
}

// Only bytes 0x00–0x20 are removed, and only at both ends. DEL (0x7F), '!' and the two-byte
// ideographic space stay, as do inner spaces. Multi-byte sequences are left whole.
TEST(TrimText, RemovesControlBytesAndSpacesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"\t Shop Name \r", "Shop Name"},
        {kIdeoSpace + "Shop" + kIdeoSpace, kIdeoSpace + "Shop" + kIdeoSpace},
        {std::string("\x00\x01 a b\x1f\x20", 8), "a b"},
        {" \t\r\n", ""},
        {"", ""},
        {"\x7f"
         "a\x21",
         "\x7f"
         "a\x21"},
        {"  \xe3\x81\x82 ", "\xe3\x81\x82"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(TrimText(in), expected) << testing::PrintToString(in);
    }
}

// Each '<' is removed together with everything up to the next '>'. In "x < y <b>z</b>" the first
// cut spans "< y <b>", which leaves "x z". An unclosed '<', a lone '>' and entities such as &amp;
// stay as they are.
TEST(StripTags, RemovesEveryTagLeftmostFirst) {
    const std::string town = kKanjiTo + kKanjiKyo;
    const std::pair<std::string, std::string> cases[] = {
        {"<p>" + town + "<br />1-2-3</p>", town + "1-2-3"},
        {"1<2", "1<2"},
        {"a<>b", "ab"},
        {"", ""},
        {"a>b", "a>b"},
        {"x < y <b>z</b>", "x z"},
        {"&amp;<i>t</i>", "&amp;t"},
        {"<a href=\"x\">link</a> tail <", "link tail <"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(StripTags(in), expected) << in;
    }
}

// Empty pieces are dropped and pieces are not trimmed. An empty separator yields the whole text as
// one piece. The separator matches only at character starts, so "a::b:c" split on "::" gives "a"
// and "b:c".
TEST(SplitText, AppendsNonEmptyPiecesAfterWhatTheListHolds) {
    struct Case {
        const char* name;
        std::string text;
        std::string separator;
        Lines expected;
    } cases[] = {
        {"trailing separator", "3,17,20,", ",", {"3", "17", "20"}},
        {"leading separators", ",,5", ",", {"5"}},
        {"no separator", "abc", ",", {"abc"}},
        {"empty text", "", ",", {}},
        {"empty separator", "a,b", "", {"a,b"}},
        {"two in a row", "a,,b", ",", {"a", "b"}},
        {"pieces not trimmed", " a , b", ",", {" a ", " b"}},
        {"longer separator", "a::b:c", "::", {"a", "b:c"}},
        {"separator inside a character is no split", kSo + "\\x\\y", "\\", {kSo, "x", "y"}},
    };
    for (const auto& c : cases) {
        // The list starts with one element to prove that SplitText appends rather than replacing
        // the contents.
        Lines list{"kept"};
        SplitText(c.text, c.separator, list);
        Lines expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(list, expected) << c.name;
    }
}

// Only the full-width digits, the full-width hyphen and the ideographic space become ASCII.
// Full-width letters and the long vowel mark stay. The walk is by character: in "\x88\x82\x50" the
// 0x82 is the trail of 0x88, so 0x82 0x50 is never read as a full-width digit.
TEST(ToHalfWidth, ReplacesTheTwelveCharactersOnly) {
    const std::string fullDigits = "\x82\x4f\x82\x50\x82\x51\x82\x52\x82\x53\x82\x54\x82\x55\x82\x56\x82\x57\x82\x58";
    const std::string town = kKanjiTo + kKanjiKyo;
    const std::pair<std::string, std::string> cases[] = {
        {fullDigits, "0123456789"},
        {town + "\x82\x50" + kFullHyphen + "\x82\x51" + kFullHyphen + "\x82\x52" + kIdeoSpace + "\x82\x53" + "F",
         town + "1-2-3 4F"},
        {kFullA + kLongVowel + "\x82\x81", kFullA + kLongVowel + "\x82\x81"},
        {"abc 123", "abc 123"},
        // A trail byte that looks like a lead byte must not start a match.
        {"\x88\x82\x50", "\x88\x82\x50"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(ToHalfWidth(in), expected) << testing::PrintToString(in);
    }
}

// Space becomes '+'. Letters, digits and !$'()*-.@_ stay. Every other byte becomes %xx in
// lower-case hex, including '/', '~', NUL and 0xFF. The work is byte by byte, so a three-byte
// UTF-8 character becomes three escapes.
TEST(UrlEncode, EncodesByteByByteInLowerCaseHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"ab cd", "ab+cd"}, {"\xe3\x81\x82", "%e3%81%82"}, {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {"/", "%2f"},       {"&=+%~", "%26%3d%2b%25%7e"},  {std::string("\x00\xff", 2), "%00%ff"},
        {"", ""},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(UrlEncode(in), expected) << testing::PrintToString(in);
    }
}

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::string expected;
};

// The conversion is lenient. A character with no CP932 code becomes '?', and both the fullwidth
// tilde and the wave dash give 0x81 0x60. A four-byte character becomes one '?', and a surrogate
// or an overlong NUL gives '?'. Other overlongs decode to what they spell: C1 81 is 'A'. A stray
// continuation byte followed by another is read as a two-byte lead, so 0x81 0x81 gives 0x01<<6 |
// 0x01 = 0x41, 'A'.
TEST(PageToCp932, ConvertsToCp932) {
    const DecodeCase cases[] = {
        {"ascii", "Shop <b>1</b>", "Shop <b>1</b>"},
        {"kana and kanji", "\xe3\x81\x82\xe6\x9d\xb1\xe4\xba\xac", kHiraA + kKanjiTo + kKanjiKyo},
        {"ideographic space", "\xe3\x80\x80", kIdeoSpace},
        {"fullwidth tilde", "\xef\xbd\x9e", kWaveDash},
        {"wave dash", "\xe3\x80\x9c", kWaveDash},
        {"half-width katakana", "\xef\xbd\xb1", "\xb1"},
        {"e acute is unmappable", "caf\xc3\xa9!", "caf?!"},
        {"katakana SO", "\xe3\x82\xbd", kSo},
        {"empty", "", ""},
        {"four-byte character becomes one '?'",
         "a\xf0\x9f\x98\x80"
         "b\xe3\x81\x82",
         "a?b" + kHiraA},
        {"two four-byte characters", "\xf0\x9f\x8d\xa3\xf4\x8f\xbf\xbf", "??"},
        {"surrogate code point", "\xed\xa0\x80x", "?x"},
        {"overlong spells its character", "\xc1\x81", "A"},
        {"overlong NUL", "\xc0\x80z", "?z"},
        {"continuation byte as lead takes one continuation", "\x81\x81", "A"},
        // F6 is no four-byte lead: three-byte arithmetic on its low bits gives U+6771.
        {"F6 follows the three-byte arithmetic", "\xf6\x9d\xb1", kKanjiTo},
        // A four-byte lead without three continuations falls back to the three-byte arithmetic.
        {"F0 with two continuations then ascii",
         "\xf0\x9f\x98"
         "A",
         "?A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageToCp932(c.utf8).bytes(), c.expected) << c.name;
    }
}

// A sequence that is cut short, or broken by a non-continuation byte, empties the whole line, not
// just the one character. A stray continuation before ASCII does the same. The exception is F0 9F
// 98 at the end, which still yields '?'. F0 9F alone empties the line.
TEST(PageToCp932, BrokenSequenceEmptiesTheWholeLine) {
    const DecodeCase cases[] = {
        {"cut at the end", "abc\xe3\x81", ""},
        {"cut after lead", "abc\xe3", ""},
        {"two-byte lead at end", "abc\xc3", ""},
        {"bad continuation", "\xe3\x41\x82tail", ""},
        {"bad second continuation", "ok\xe3\x81\x41", ""},
        {"stray continuation then ascii", "ok\x80z", ""},
        {"four-byte character cut short", "ok\xf0\x9f\x98", "ok?"},
        {"four-byte sequence cut before the last two", "ok\xf0\x9f", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageToCp932(c.utf8).bytes(), c.expected) << c.name;
    }
}

// Each repeat is 6 bytes, so the line is 12000 bytes long. Every é becomes '?' while every other
// character survives.
TEST(PageToCp932, UnmappableCharacterKeepsTheRestOfALongLine) {
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        utf8 += "\xe6\x9d\xb1\xc3\xa9x";
        expected += kKanjiTo + "?x";
    }
    EXPECT_EQ(PageToCp932(utf8).bytes(), expected);
}

// Backslash and tilde stay ASCII, and 0xB1 becomes U+FF71. The NEC special 0x87 0x40 becomes
// U+2460, and a lone lead byte at the end becomes U+FFFD.
TEST(ToUtf8, ConvertsEveryKindOfCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {kHiraA + kKanjiTo + kKanjiKyo, "\xe3\x81\x82\xe6\x9d\xb1\xe4\xba\xac"},
        {"abc", "abc"},
        {"", ""},
        {kWaveDash, "\xef\xbd\x9e"},
        {kSo, "\xe3\x82\xbd"},
        {"\xb1", "\xef\xbd\xb1"},
        {"\\~", "\\~"},
        {"\x87\x40", "\xe2\x91\xa0"},
        {"x\x83", "x\xef\xbf\xbd"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(ToUtf8(Cp932::FromBytes(in)), expected) << testing::PrintToString(in);
    }
}

// Both PageToCp932 and ToCp932 bring the UTF-8 form back to an equal Cp932 value, half-width
// katakana and the wave dash included.
TEST(ToUtf8, RoundTripsThroughDecode) {
    const Cp932 text = Cp932::FromBytes(kKanjiTo + kKanjiKyo + "1-2" + kIdeoSpace + kSo + "\xb1\xdf" + kWaveDash);
    EXPECT_EQ(PageToCp932(ToUtf8(text)), text);
    EXPECT_EQ(ToCp932(ToUtf8(text)), text);
}

TEST(PlainConversions, InvalidBytesBecomeReplacements) {
    const std::pair<std::string, std::string> toCp932[] = {
        {"\xe6\x9d\xb1\xf0\x9f\x98\x80", kKanjiTo + "?"},
        {"a\xe3\x81", "a??"},
        {"\xc0\x80", "??"},
        {"\xed\xa0\x80", "???"},
        {"caf\xc3\xa9", "caf?"},
    };
    for (const auto& [in, expected] : toCp932) {
        EXPECT_EQ(ToCp932(in).bytes(), expected) << testing::PrintToString(in);
    }
    EXPECT_EQ(ToUtf8(Cp932::FromBytes("\x80\x85\x40")), "\xef\xbf\xbd\xef\xbf\xbd");
}

// The second check ties FitsCp932 to ToCp932: a text fits exactly when conversion adds no '?'
// beyond those already in the input. So "ramen 2?" fits even though it contains a '?'.
TEST(FitsCp932, OnlyTextEveryCharacterOfWhichHasItsOwnCode) {
    const struct {
        const char8_t* text;
        bool fits;
    } cases[] = {
        {u8"", true},
        {u8"ramen 2?", true},
        {u8"らーめん", true},     // hiragana and the long vowel mark
        {u8"ラーメン", true},     // full-width katakana
        {u8"ﾗｰﾒﾝ", true},         // half-width katakana
        {u8"髙橋　鮨", true},     // a kanji of the IBM extension, the ideographic space
        {u8"①㈱", true},          // NEC specials
        {u8"〜−", true},          // wave dash and minus sign: their Shift-JIS codes
        {u8"ＡＢＣ１２３", true}, // full-width letters and digits
        {u8"Café", false},        // é has no code
        {u8"☕", false},           // beyond the code page
        {u8"寿司😀", false},       // outside the BMP
        {u8"한국", false},        // hangul
    };
    for (const auto& c : cases) {
        // u8 literals are char8_t arrays in C++20, so the pointer is cast to char to build a
        // std::string.
        const std::string text(reinterpret_cast<const char*>(c.text));
        EXPECT_EQ(FitsCp932(text), c.fits) << text;
        // Exactly the texts the conversion writes without a '?' of its own.
        const std::size_t marks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '?'));
        const std::string converted = ToCp932(text).takeBytes();
        EXPECT_EQ(static_cast<std::size_t>(std::count(converted.begin(), converted.end(), '?')) == marks, c.fits)
            << text;
    }
    // Malformed UTF-8 never fits, even where ToCp932 would still produce replacement output.
    for (const std::string broken : {"a\xe3\x81", "\xc0\x80", "\xed\xa0\x80", "\xff"}) {
        EXPECT_FALSE(FitsCp932(broken)) << testing::PrintToString(broken);
    }
}

// Head3 and Head4 give the first three or four bytes after leading whitespace: fewer when the line
// is shorter, empty for a blank line. StartsWithTrimmed is case-sensitive. PlainLine converts a
// UTF-8 line to CP932 and trims it. TextLine also strips tags and joins what is left, and a cut
// four-byte sequence leaves '?'.
TEST(LineViews, HeadsAndPrefixesLookAtTheTrimmedLine) {
    EXPECT_EQ(Head3("\t  <h1 class=x>"), "<h1");
    EXPECT_EQ(Head4("   \"name\": 1"), "\"nam");
    EXPECT_EQ(Head4(" <a"), "<a");
    EXPECT_EQ(Head3("   "), "");
    EXPECT_TRUE(StartsWithTrimmed("  <th>x", "<th>"));
    EXPECT_FALSE(StartsWithTrimmed("  <TH>x", "<th>"));
    EXPECT_EQ(PlainLine("  <p>\xe6\x9d\xb1</p>\r").bytes(), "<p>" + kKanjiTo + "</p>");
    EXPECT_EQ(TextLine("  <p>\xe6\x9d\xb1<br />\xe4\xba\xac</p>\r").bytes(), kKanjiTo + kKanjiKyo);
    EXPECT_EQ(TextLine("<p>\xf0\x9f\x98</p>").bytes(), "?");
}

// The Cp932 forms keep the character walk, whether the piece is a Cp932 value or an ASCII literal.
TEST(Cp932Helpers, WalkConvertedTextByCharacter) {
    const Cp932 space = Cp932::FromBytes(kIdeoSpace); // its second byte is '@'
    // Every result is turned into a string so that one table can hold them all. std::to_string of
    // a bool gives "0" or "1". substr counts bytes, so substr(2, 2) of "東京/x" is the second kanji.
    // ToInt refuses "42件" with 0.
    const struct {
        const char* name;
        std::string actual; // a Cp932 result in UTF-8, a number or a truth in decimal
        std::string expected;
    } cases[] = {
        {"find skips a second byte", std::to_string(FindText(space + ToCp932("@"), "@")), "2"},
        {"find from a position", std::to_string(FindText(ToCp932("/a/b/"), "/", 1)), "2"},
        {"find a Cp932 label", std::to_string(FindText(ToCp932("x検索結果"), ToCp932("結果"))), "5"},
        {"contains skips a second byte", std::to_string(ContainsText(space, "@")), "0"},
        {"contains a label", std::to_string(ContainsText(ToCp932("検索結果 12件"), ToCp932("件"))), "1"},
        {"no-case find folds ASCII", std::to_string(FindTextNoCase(ToCp932("口STR"), "str")), "2"},
        {"no-case contains skips a second byte", std::to_string(ContainsTextNoCase(ToCp932("ヂ"), "A")), "0"},
        {"no-case equal folds ASCII", std::to_string(EqualTextNoCase(ToCp932("Wi-Fi"), ToCp932("wI-fI"))), "1"},
        {"no-case equal keeps second bytes", std::to_string(EqualTextNoCase(ToCp932("ヂ"), ToCp932("ア"))), "0"},
        {"replace a label", ToUtf8(ReplaceAll(ToCp932("更新日 更新"), ToCp932("更新"), "")), "日 "},
        {"replace skips a second byte", ToUtf8(ReplaceAll(space + ToCp932("@"), "@", "at")), "\u3000at"},
        {"no-case replace", ToUtf8(ReplaceAllNoCase(ToCp932("a<BR />b"), "<br />", "[BR]")), "a[BR]b"},
        {"trim keeps the ideographic space", ToUtf8(TrimText(ToCp932("\t\u3000x \r"))), "\u3000x"},
        {"strip tags", ToUtf8(StripTags(ToCp932("<b>東</b>京<"))), "東京<"},
        {"half width", ToUtf8(ToHalfWidth(ToCp932("０９－\u3000Ａ"))), "09- Ａ"},
        {"number", std::to_string(ToInt(ToCp932(" -42"))), "-42"},
        {"number with a unit", std::to_string(ToInt(ToCp932("42件"))), "0"},
        {"slice", ToUtf8(ToCp932("東京/x").substr(2, 2)), "京"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

// CR LF, a lone CR and a lone LF each end one line, so "a\r\r\nb" gives "a", "" and "b". A final
// break adds no extra line: "\n" gives one empty line and "" gives none. Trailing spaces, tabs and
// NUL bytes stay inside the line.
TEST(SplitLines, EachLineBreakFormEndsALine) {
    const std::pair<std::string, Lines> cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"", {}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {" x \t\r\n", {" x \t"}},
        {std::string("\xe3\x81\x82\x00z", 5), {std::string("\xe3\x81\x82\x00z", 5)}},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(SplitLines(in), expected) << testing::PrintToString(in);
    }
}

// Only optional leading spaces and tabs, one sign and decimal digits to the end are accepted. A
// trailing space, a comma, a hex prefix, a full-width digit, a lone sign or an empty text gives 0.
// So does any value outside 32 bits: 2147483648 is 0, while -2147483648 is kept.
TEST(ToInt, DigitsToTheEndWithinThirtyTwoBits) {
    const std::pair<std::string, int> cases[] = {
        {"12", 12},
        {" 12", 12},
        {"\t 7", 7},
        {"+5", 5},
        {"-3", -3},
        {"0", 0},
        {"007", 7},
        {"12a", 0},
        {"12 ", 0},
        {"", 0},
        {" ", 0},
        {"-", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"1,234", 0},
        {"\x82\x50", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", 0},
        {"99999999999999999999999", 0},
        {"0x10", 0},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(ToInt(in), expected) << testing::PrintToString(in);
    }
}

} // namespace
} // namespace zbg
