#include <string>
#include <type_traits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "common/cp932.h"

namespace zbg {
namespace {

// A wrong-encoding string must not slip through as CP932 text, nor the bytes out as UTF-8.
static_assert(!std::is_convertible_v<std::string, Cp932>);
static_assert(!std::is_convertible_v<std::string_view, Cp932>);
static_assert(!std::is_convertible_v<const char*, Cp932>);
static_assert(!std::is_constructible_v<Cp932, std::string>);
static_assert(!std::is_constructible_v<Cp932, const char*>);
static_assert(!std::is_convertible_v<Cp932, std::string>);
static_assert(!std::is_convertible_v<Cp932, std::string_view>);
static_assert(!std::is_assignable_v<Cp932&, std::string>);

TEST(Cp932, TheConversionsAgreeWithTheByteLevelOnes) {
    // Plain and page rules part on a broken sequence and a NUL; a round trip keeps a mapped text.
    const struct {
        std::string utf8;
        std::string plain;
        std::string page;
    } cases[] = {
        {"ab", "ab", "ab"},       {"東京", "\x93\x8c\x8b\x9e", "\x93\x8c\x8b\x9e"},
        {"a\xe6\x9d", "a??", ""}, {"\xf0\x9f\x8d\xa3x", "?x", "?x"},
        {"\xc0\x80", "??", "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToCp932(c.utf8).bytes(), c.plain) << testing::PrintToString(c.utf8);
        EXPECT_EQ(PageToCp932(c.utf8).bytes(), c.page) << testing::PrintToString(c.utf8);
    }
    EXPECT_EQ(ToUtf8(ToCp932("住所 Ｔｅｌ")), "住所 Ｔｅｌ");
    EXPECT_EQ(ToUtf8(Cp932::FromBytes("\x80\x85\x40")), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Cp932, ComparesJoinsAndHashesByItsBytes) {
    const Cp932 a = ToCp932("営業");
    Cp932 joined = a;
    joined += ToCp932("時間");
    EXPECT_EQ(joined, ToCp932("営業時間"));
    EXPECT_EQ(a + ToCp932("時間"), joined);
    EXPECT_NE(joined, a);
    // Ordered as bytes: 0x89 (営) sorts before 0x8E (時) and after ASCII.
    EXPECT_LT(ToCp932("z"), a);
    EXPECT_LT(a, ToCp932("時間"));
    EXPECT_TRUE(Cp932().empty());
    EXPECT_EQ(joined.size(), 8u);
    const std::unordered_set<Cp932> set{a, joined, ToCp932("営業")};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(std::move(joined).takeBytes(), "\x89\x63\x8b\xc6\x8e\x9e\x8a\xd4");
}

} // namespace
} // namespace zbg
