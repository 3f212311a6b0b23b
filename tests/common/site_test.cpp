/*
 * Tests the site address helpers. NormalizeBaseUrl checks a base address and gives its accepted
 * form. ReadBaseUrl and SaveBaseUrl read and rewrite the BaseUrl setting in db/zbg.ini under a
 * program folder. The page builders join a base with paths, and AskableOnSite and ShopPieceOnSite
 * decide which addresses may be requested. Most tests run a table of rows through one loop and
 * stream the input on failure. The settings tests give each row a fresh TempFolder, so no file
 * carries over from one row to the next.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/site.h"
#include "temp_folder.h"

namespace zbg {
namespace {

struct BaseCase {
    const char* text;
    const char* expected; // "" = refused
};

TEST(Site, NormalizesTheBaseAddress) {
    const BaseCase cases[] = {
        {"https://example.com", "https://example.com"},
        {"https://example.com/", "https://example.com"},
        {"  https://example.com:8443 \t", "https://example.com:8443"},
        {"HTTPS://Example.COM", "https://Example.COM"},
        {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://LOCALHOST:1/", "http://LOCALHOST:1"},
        {"http://[::1]:65535", "http://[::1]:65535"},
        {"http://example.com", ""},
        {"http://127.0.0.2", ""},
        {"http://localhost.example.com", ""},
        {"https://example.com/path", ""},
        {"https://example.com//", ""},
        {"https://example.com?q=1", ""},
        {"https://example.com#top", ""},
        {"https://user@example.com", ""},
        {"https://exa mple.com", ""},
        {"https://example.com:", ""},
        {"https://example.com:0", ""},
        {"https://example.com:65536", ""},
        {"https://example.com:80a", ""},
        {"https://[::1", ""},
        {"https://", ""},
        {"ftp://example.com", ""},
        {"example.com", ""},
        {"", ""},
    };
    // Streaming c.text makes a failing row name its input.
    for (const BaseCase& c : cases) {
        EXPECT_EQ(NormalizeBaseUrl(c.text), c.expected) << c.text;
    }
}

// The section and key match regardless of case, and spaces around the value are trimmed. The value
// then goes through the same normalization, so a plain-http public host reads back as empty. An
// empty result also covers a missing file and a file with no Site section.
TEST(Site, ReadsTheBaseAddressSetting) {
    struct Case {
        const char* file; // nullptr = no settings file
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, ""},
        {"[Config]\r\nWord=x\r\n", ""},
        {"[Config]\r\nWord=x\r\n[site]\r\nbaseurl = https://example.com/ \r\n", "https://example.com"},
        {"[Site]\r\nBaseUrl=http://127.0.0.1:8080\r\n", "http://127.0.0.1:8080"},
        {"[Site]\r\nBaseUrl=http://example.com\r\n", ""},
    };
    for (const Case& c : cases) {
        // A new folder per row keeps one row's settings file from being read by the next row.
        test::TempFolder folder;
        if (c.file != nullptr) {
            test::WriteFile(folder.File("db/zbg.ini"), c.file);
        }
        // The null row is labelled "no file", since a null char pointer cannot be streamed.
        EXPECT_EQ(ReadBaseUrl(ProgramFolder(folder.Path())), c.expected) << (c.file ? c.file : "no file");
    }
}

// A stored key is rewritten in place, keeping its case, its line endings and the other lines, such
// as "; kept". Otherwise a [Site] section with CR LF endings is appended, or a new file is created
// when there was none. Non-ASCII bytes on other lines come through unchanged. A refused URL leaves
// the file exactly as it was, or still absent.
TEST(Site, SavesTheBaseAddressKeepingTheRestOfTheFile) {
    struct Case {
        const char* before; // nullptr = no settings file
        const char* url;
        const char* after; // nullptr = refused, the file as before
    };
    const Case cases[] = {
        {nullptr, "https://example.com/", "[Site]\r\nBaseUrl=https://example.com\r\n"},
        {"[Config]\r\nWord=\x8e\xf5\x8ei\r\n", " http://127.0.0.1:8080 ",
         "[Config]\r\nWord=\x8e\xf5\x8ei\r\n[Site]\r\nBaseUrl=http://127.0.0.1:8080\r\n"},
        {"[site]\nbaseurl=https://old.example\n; kept\n", "https://new.example",
         "[site]\nbaseurl=https://new.example\n; kept\n"},
        {"[Site]\r\nBaseUrl=https://old.example\r\n", "http://example.com", nullptr},
        {nullptr, "https://example.com/path", nullptr},
        {nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        test::TempFolder folder;
        if (c.before != nullptr) {
            test::WriteFile(folder.File("db/zbg.ini"), c.before);
        }
        // Comparing has_value() with whether an after text exists checks both success and refusal.
        EXPECT_EQ(SaveBaseUrl(ProgramFolder(folder.Path()), c.url).has_value(), c.after != nullptr);
        // On refusal the file must still equal its before text. When both texts are null, the file
        // must not have been created.
        const char* expected = c.after != nullptr ? c.after : c.before;
        if (expected == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(folder.File("db/zbg.ini")));
        } else {
            EXPECT_EQ(test::ReadFile(folder.File("db/zbg.ini")), expected);
        }
    }
}

// A directory standing at db/zbg.ini makes the save fail, and the directory stays. Once the db
// folder is removed, the save fails again and does not create db.
TEST(Site, SavingTheBaseAddressLeavesAFileItCannotReadAlone) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder.File("db/zbg.ini"));
    EXPECT_FALSE(SaveBaseUrl(ProgramFolder(folder.Path()), "https://example.com"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("db/zbg.ini")));
    // The inner directory goes first, because std::filesystem::remove deletes only empty
    // directories.
    std::filesystem::remove(folder.File("db/zbg.ini"));
    std::filesystem::remove(folder.File("db"));
    EXPECT_FALSE(SaveBaseUrl(ProgramFolder(folder.Path()), "https://example.com"));
    EXPECT_FALSE(std::filesystem::exists(folder.File("db")));
}

// The file is read but cannot be replaced: the one message for a setting not written, the file as it was.
TEST(Site, SavingTheBaseAddressWhereTheFileCannotBeReplacedSaysSo) {
    test::TempFolder folder;
    const std::string before = "[Site]\r\nBaseUrl=https://old.example\r\n";
    test::WriteFile(folder.File("db/zbg.ini"), before);
    // A folder holding a file stands where the new file is written first.
    std::filesystem::create_directory(folder.File("db/zbg.ini.new"));
    // The file inside makes zbg.ini.new a non-empty directory, and the test later checks that its
    // content is also untouched.
    test::WriteFile(folder.File("db/zbg.ini.new/kept"), "x");
    const Result<void> saved = SaveBaseUrl(ProgramFolder(folder.Path()), "https://new.example");
    ASSERT_FALSE(saved);
    // The error kind is LocalFile, and the message names the relative path db/zbg.ini. The
    // comparison relies on Error supporting ==.
    EXPECT_EQ(saved.error(), (Error{ErrorKind::LocalFile,
                                    "設定ファイル db/zbg.ini に書き込めませんでした。\n管理者に確認してください。"}));
    // The old setting survives, so a failed save never leaves the settings half written.
    EXPECT_EQ(test::ReadFile(folder.File("db/zbg.ini")), before);
    EXPECT_EQ(test::ReadFile(folder.File("db/zbg.ini.new/kept")), "x");
}

// SearchPageUrl and PrefecturePageUrl append a leading-slash path as it stands, including its
// percent escapes. ShopPageUrl adds the slash before and after its piece. TopPageUrl is the base
// itself. GenrePageUrl pads the number to at least three digits after G: 7 gives G007, 42 gives
// G042, and 1234 stays G1234.
TEST(Site, BuildsPageAddresses) {
    const std::string base = "https://example.com";
    struct Case {
        std::string built;
        std::string expected;
    };
    const Case cases[] = {
        {SearchPageUrl(base, "/tokyo/A1301/G001/fwt%8E%F5/"), "https://example.com/tokyo/A1301/G001/fwt%8E%F5/"},
        {SearchPageUrl(base, "/tokyo/lst/"), "https://example.com/tokyo/lst/"},
        {ShopPageUrl(base, "tokyo/A1301/A130101/13000001"), "https://example.com/tokyo/A1301/A130101/13000001/"},
        {TopPageUrl(base), "https://example.com"},
        {PrefecturePageUrl(base, "/SAtokyo/"), "https://example.com/SAtokyo/"},
        {GenrePageUrl(base, 7), "https://example.com/G007/"},
        {GenrePageUrl(base, 42), "https://example.com/G042/"},
        {GenrePageUrl(base, 123), "https://example.com/G123/"},
        {GenrePageUrl(base, 1234), "https://example.com/G1234/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.expected);
    }
}

// What may be asked of the site: the one rule every page address of a run goes through.
TEST(Site, TellsWhichAddressesMayBeAskedFor) {
    const std::string base = "http://127.0.0.1:8080";
    struct Case {
        const char* name;
        std::string url;
        bool askable;
    };
    // Askable means the base itself, or the base followed by '/' and printable ASCII bytes from
    // '!' to '~'. A '%' without hex digits still passes, and escaped controls such as %0D%0A pass
    // because they stay escaped. Text that changes the host part is refused: "lst/" glued to the
    // host, another port, or '@'. Raw CR LF, space, tab, NUL, DEL, CP932 or UTF-8 bytes and an
    // empty address are refused too.
    const Case cases[] = {
        {"a search page", base + "/SA13/lst/", true},
        {"a keyword's escapes", base + "/SA13/lst/fwt%e7%84%bc+%3f/", true},
        {"escaped control characters", base + "/x%0D%0AHost:%20y/", true},
        {"a tilde, the last printable byte", base + "/~a/", true},
        {"a '%' without its two digits goes as it is", base + "/a%zz/", true},
        {"the site's top page", base, true},
        {"an area without a path joined with lst/", base + "lst/", false},
        {"another port", base + ":1/G001/", false},
        {"user information", base + "@169.254.169.254/", false},
        {"a CR LF", base + "/x\r\nHost: evil/", false},
        {"a space", base + "/a b/", false},
        {"a tab", base + "/a\tb/", false},
        {"a NUL", base + std::string("/a\0b/", 5), false},
        {"DEL", base + "/a\x7f/", false},
        {"a CP932 byte pair", base + "/\x93\x58/", false},
        {"a UTF-8 character", base + "/店/", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskableOnSite(base, c.url), c.askable) << c.name;
    }
}

// A piece passes when it is non-empty printable ASCII without spaces, percent escapes included.
// Raw high bytes, DEL and control bytes fail. With an empty base, even a plain piece is refused.
TEST(Site, TellsWhichShopPiecesMakeAnAddress) {
    const std::string base = "http://127.0.0.1:8080";
    struct Case {
        std::string piece;
        bool makesOne;
    };
    const Case cases[] = {
        {"str1001", true},
        {"tokyo/A1301/A130101/13000001", true},
        {"%93%58", true},
        {"", false},
        {"x\r\nHost: evil", false},
        {"a b", false},
        {" ", false},
        {"a\tb", false},
        {"\x93\x58", false},
        {"\x7f", false},
    };
    for (const Case& c : cases) {
        // The brackets make empty and space-only pieces visible in the failure output.
        EXPECT_EQ(ShopPieceOnSite(base, c.piece), c.makesOne) << "[" << c.piece << "]";
    }
    // Not an address of a site at all.
    EXPECT_FALSE(ShopPieceOnSite("", "str1001"));
}

} // namespace
} // namespace zbg
