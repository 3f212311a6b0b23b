/*
 * Checks IniFile, which holds a settings file as its CP932 bytes, answers lookups in UTF-8 and
 * edits single lines while leaving every other byte alone. Parse or Load fills the store, Get,
 * GetString and Set read and change it, and Bytes or Save give the result back. Save writes a
 * temporary file named after the target with ".new" appended, then renames it over the target.
 * Parsed and Found keep the cases short: one builds a store from raw bytes, the other turns a
 * load's outcome into one comparable string.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "common/ini.h"
#include "common/text.h"
#include "temp_folder.h"

namespace zbg {
namespace {

// CP932 bytes: "ゾ" ends in ']', "ソ" ends in '\', "ア" ends in 'A', "ヂ" ends in 'a'.
const std::string kZo = "\x83\x5d";
const std::string kSo = "\x83\x5c";
const std::string kA = "\x83\x41";
const std::string kDi = "\x83\x61";
const std::string kSushi = "\x8e\xf5\x8e\x69";
// The same characters in UTF-8, as values come out and go in.
const std::string kSoUtf8 = "\xe3\x82\xbd";
const std::string kZoUtf8 = "\xe3\x82\xbe";
const std::string kAUtf8 = "\xe3\x82\xa2";
const std::string kSushiUtf8 = "\xe5\xaf\xbf\xe5\x8f\xb8";
const std::string kReplacement = "\xef\xbf\xbd"; // U+FFFD

// Builds a store from the given bytes without touching disk, so cases can feed bytes that are not
// valid CP932 and still expect them back unchanged from Bytes().
IniFile Parsed(const std::string& bytes) {
    IniFile ini;
    ini.Parse(Cp932::FromBytes(bytes));
    return ini;
}

// What a load found: "read", "none", or the text of its error, which is always a LocalFile one.
std::string Found(const Result<bool>& loaded) {
    if (!loaded) {
        // An error of another kind still becomes a string, but its prefix makes it differ from any
        // expected message.
        return loaded.error().kind == ErrorKind::LocalFile ? loaded.error().text
                                                           : "not LocalFile: " + loaded.error().text;
    }
    // A successful load says whether a file was there: true means it was read, false means nothing
    // stood at the path.
    return *loaded ? "read" : "none";
}

// A nullopt expected means Get finds nothing, so GetString must return its fallback.
struct LookupCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

TEST(IniFile, LooksUpValues) {
    // Two-byte characters can end in ']', '\' or a letter. The cases with kZo and kSo show that a
    // trail byte never closes a section name or starts anything. kA and kDi differ only in a trail
    // 'A' versus 'a', so folding ASCII case inside them would wrongly match.
    const LookupCase cases[] = {
        {"plain", "[Config]\r\nWord=" + kSushi + "\r\n", "Config", "Word", kSushiUtf8},
        {"names ignore ASCII case", "[cONFIG]\r\nWORD=x\r\n", "Config", "word", "x"},
        {"blanks around names and value", "  [ Config ]  \r\n \t Word  =   a b \t\r\n", "Config", "Word", "a b"},
        {"empty value", "[Config]\r\nWord=\r\n", "Config", "Word", ""},
        {"value holding '='", "[Config]\r\nWord=a=b\r\n", "Config", "Word", "a=b"},
        {"missing key", "[Config]\r\nNotrep=1\r\n", "Config", "Word", std::nullopt},
        {"missing section", "[Other]\r\nWord=x\r\n", "Config", "Word", std::nullopt},
        {"key of another section", "[Other]\r\nWord=x\r\n[Config]\r\nNotrep=1\r\n", "Config", "Word", std::nullopt},
        {"key after the section ends", "[Config]\r\n[Other]\r\nWord=x\r\n", "Config", "Word", std::nullopt},
        {"key before any section", "Word=x\r\n[Config]\r\n", "Config", "Word", std::nullopt},
        {"comment", "[Config]\r\n;Word=x\r\n", "Config", "Word", std::nullopt},
        {"first of two keys", "[Config]\r\nWord=a\r\nword=b\r\n", "Config", "Word", "a"},
        {"first of two sections", "[Config]\r\nWord=a\r\n[CONFIG]\r\nWord=b\r\n", "Config", "Word", "a"},
        {"LF and lone CR line ends", "[Config]\nWord=x\rNotrep=1", "Config", "Notrep", "1"},
        {"two-byte name ending in ']'", "[" + kZo + "]\r\n" + kSo + "=" + kSo + "\r\n", kZo, kSo, kSoUtf8},
        {"second bytes are not case-folded", "[Config]\r\n" + kA + "=x\r\n", "Config", kDi, std::nullopt},
        {"trimmed before the conversion", "[Config]\r\nWord= \t" + kSo + " " + kZo + "\x20\r\n", "Config", "Word",
         kSoUtf8 + " " + kZoUtf8},
        {"bytes that are no CP932 read as U+FFFD", "[Config]\r\nWord=a\x80" + kA + "\xa0\xfd\r\n", "Config", "Word",
         "a" + kReplacement + kAUtf8 + kReplacement + kReplacement},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFile ini = Parsed(c.file);
        // Both lookups run on every case, and the file must come back byte for byte afterwards.
        EXPECT_EQ(ini.Get(c.section, c.key), c.expected);
        EXPECT_EQ(ini.GetString(c.section, c.key, "fallback"), c.expected.value_or("fallback"));
        EXPECT_EQ(ini.Bytes().bytes(), c.file); // reading changes nothing
    }
}

struct SetCase {
    const char* name;
    std::string before;
    // Each inner vector holds exactly three strings, indexed 0 to 2 in the loop below.
    std::vector<std::vector<std::string>> sets; // section, key, value (UTF-8)
    std::string after;
};

TEST(IniFile, WritesKeysKeepingEverythingElse) {
    // This text holds a comment, another section and a line ended by LF alone, all of which must
    // survive every edit unchanged.
    const std::string others = "; zbg\r\n[Other]\r\nx = 1 \n\r\n";
    // A new key goes after the last non-blank line of its section, before any blank line. A new
    // file and new sections use CRLF. A second Set of the same key rewrites its first line, so the
    // order stays that of the first writes. Line breaks are dropped from section, key and value
    // alike.
    const SetCase cases[] = {
        {"update in place",
         others + "[Config]\r\nWord=old\r\nNotrep=0\r\n",
         {{"Config", "Word", "new"}},
         others + "[Config]\r\nWord=new\r\nNotrep=0\r\n"},
        {"update keeps the key's spelling",
         "[CONFIG]\n  word = old \n",
         {{"Config", "Word", "v"}},
         "[CONFIG]\nword=v\n"},
        {"new key after the section's last line",
         "[Config]\r\nWord=a\r\n;end\r\n\r\n[Other]\r\ny=2\r\n",
         {{"Config", "Notrep", "1"}},
         "[Config]\r\nWord=a\r\n;end\r\nNotrep=1\r\n\r\n[Other]\r\ny=2\r\n"},
        {"new section at the end", others, {{"Config", "Word", "x"}}, others + "[Config]\r\nWord=x\r\n"},
        {"last line without a line end",
         "[Config]\r\nWord=a",
         {{"Config", "Notrep", "1"}},
         "[Config]\r\nWord=a\r\nNotrep=1\r\n"},
        {"last line updated keeps having none", "[Config]\r\nWord=a", {{"Config", "Word", "b"}}, "[Config]\r\nWord=b"},
        {"new file in the order written",
         "",
         {{"Config", "Word", ""}, {"Config", "Notrep", "0"}, {"Config", "Areasel", "13"}, {"Config", "Word", "k"}},
         "[Config]\r\nWord=k\r\nNotrep=0\r\nAreasel=13\r\n"},
        {"values written in CP932, other bytes unchanged",
         "[Config]\r\nWord=" + kSushi + "\r\n[Other]\r\nx=\x80\xa0" + kZo + "\xfd\r\n",
         {{"Config", "Word", kSoUtf8 + kZoUtf8 + kAUtf8}},
         "[Config]\r\nWord=" + kSo + kZo + kA + "\r\n[Other]\r\nx=\x80\xa0" + kZo + "\xfd\r\n"},
        // U+1F35C and U+00E9 have no CP932 form; "\xff" is no UTF-8.
        {"what CP932 cannot hold becomes '?'",
         "",
         {{"Config", "Word", kSushiUtf8 + "\xf0\x9f\x8d\x9c\xc3\xa9\xff"}},
         "[Config]\r\nWord=" + kSushi + "???\r\n"},
        {"line breaks cannot enter", "", {{"Con\nfig", "Wo\rrd", "a\r\nb"}}, "[Config]\r\nWord=ab\r\n"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = Parsed(c.before);
        for (const auto& set : c.sets) {
            // The Set calls run in order on one store, so a later call sees what the earlier ones
            // wrote.
            ini.Set(set[0], set[1], set[2]);
        }
        EXPECT_EQ(ini.Bytes().bytes(), c.after);
    }
}

// Set writes the value's surrounding blanks into the file, yet Get trims them, as it does for any
// parsed line.
TEST(IniFile, ValueReadsBackTrimmed) {
    IniFile ini;
    ini.Set("Config", "Word", "  " + kSushiUtf8 + " " + kSushiUtf8 + "\t");
    EXPECT_EQ(ini.Get("config", "WORD"), kSushiUtf8 + " " + kSushiUtf8);
    EXPECT_EQ(ini.Bytes().bytes(), "[Config]\r\nWord=  " + kSushi + " " + kSushi + "\t\r\n");
}

TEST(IniFile, LoadsAndSavesFiles) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg.ini");
    // Mixes line ends (LF, CRLF, a lone CR) with a two-byte comment and a last line with no line
    // end, so a save without edits must reproduce every byte.
    const std::string bytes = ";\x83\x5c comment\n[Config]\r\nWord=" + kSushi + "\r\n\r\n[Site]\rBaseUrl=x";
    test::WriteFile(path, bytes);

    IniFile ini;
    ASSERT_EQ(Found(ini.Load(path)), "read");
    EXPECT_EQ(ini.Get("Config", "Word"), kSushiUtf8);
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(test::ReadFile(path), bytes);

    // Adding a key and saving again must keep the other sections readable after a fresh load.
    ini.Set("Config", "Notrep", "1");
    ASSERT_TRUE(ini.Save(path));
    IniFile again;
    ASSERT_EQ(Found(again.Load(path)), "read");
    EXPECT_EQ(again.Get("Config", "Notrep"), "1");
    EXPECT_EQ(again.Get("Site", "BaseUrl"), "x");
    std::vector<std::string> files;
    // Only the target may remain in the folder, so the ".new" temporary must be gone after a
    // successful save.
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("db"))) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"zbg.ini"}) << "no temporary file stays";
}

TEST(IniFile, MissingFileOrFolder) {
    test::TempFolder folder;
    // A load that finds nothing at the path still clears what was parsed before, which the nullopt
    // below shows.
    IniFile ini = Parsed("[Config]\r\nWord=x\r\n");
    EXPECT_EQ(Found(ini.Load(folder.File("db/none.ini"))), "none");
    EXPECT_EQ(ini.Get("Config", "Word"), std::nullopt);

    ini.Set("Config", "Word", "x");
    const std::string path = folder.File("nofolder/zbg.ini");
    // The save fails when creating the temporary file, because its folder does not exist. The save
    // creates no folders.
    const Result<void> saved = ini.Save(path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (Error{ErrorKind::LocalFile, "一時ファイルを作成できませんでした: " + path + ".new"}));
    EXPECT_FALSE(std::filesystem::exists(folder.File("nofolder")));
}

TEST(IniFile, SaveThatCannotReplaceTheFileNamesItAndLeavesNothingBehind) {
    test::TempFolder folder;
    // A folder holding a file cannot be replaced by a rename.
    const std::string path = folder.File("db/zbg.ini");
    // Makes the target path itself a folder. The file inside keeps it non-empty, so the rename
    // over it fails.
    std::filesystem::create_directories(path);
    test::WriteFile(path + "/kept", "x");
    IniFile ini;
    ini.Set("Config", "Word", "x");
    const Result<void> saved = ini.Save(path);
    ASSERT_FALSE(saved);
    // The error names the target rather than the temporary file. The folder's content stays, and
    // the temporary file is removed.
    EXPECT_EQ(saved.error(), (Error{ErrorKind::LocalFile, "ファイルを置き換えられませんでした: " + path}));
    EXPECT_EQ(test::ReadFile(path + "/kept"), "x");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST(IniFile, FilesThatAreNoSettingsFileAreNamedAndNeverWaitedOn) {
    // Each bad entry builds something at the path that is no settings file and carries the message
    // its load must give.
    for (const test::BadSettingsFile& bad : test::BadSettingsFiles()) {
        SCOPED_TRACE(bad.name);
        test::TempFolder folder;
        const std::string path = folder.File("db/zbg.ini");
        bad.make(path);
        IniFile ini = Parsed("[Site]\r\nBaseUrl=https://example.com\r\n");
        const test::FifoWatchdog watchdog(path);
        // With a display name as second argument, the message names that instead of the full path.
        // The failed load empties the store.
        EXPECT_EQ(Found(ini.Load(path, "db/zbg.ini")), bad.message);
        EXPECT_EQ(ini.Bytes().bytes(), "");
        // Refills the store so that the second load is again shown to clear it.
        ini.Parse(Cp932::FromBytes("[Site]\r\n"));
        EXPECT_EQ(Found(ini.Load(path)), ReplaceAll(bad.message, "db/zbg.ini", path)) << "named by its path";
        EXPECT_EQ(ini.Bytes().bytes(), "");
        EXPECT_FALSE(watchdog.Fired()) << "the load waited on the file";
    }
}

TEST(IniFile, CP932BytesAndControlCharactersOtherThanNulAreText) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg.ini");
    // Escape, DEL and high bytes such as 0xfc pass through a load and come back unchanged from
    // Bytes().
    const std::string bytes = "[Config]\r\nWord=" + kSushi + "\x1b[2J\x7f\xfc\xfc\r\n";
    test::WriteFile(path, bytes);
    IniFile ini;
    EXPECT_EQ(Found(ini.Load(path)), "read");
    EXPECT_EQ(ini.Bytes().bytes(), bytes);
}

TEST(IniFile, SaveReplacesWhateverStandsAtTheTemporaryName) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg.ini");
    // A FIFO there would make a plain open for writing wait for a reader.
    ASSERT_EQ(::mkfifo((path + ".new").c_str(), 0600), 0);
    // Fires if the save blocks opening the FIFO. The FIFO is replaced, and no ".new" entry stays
    // after the rename.
    const test::FifoWatchdog watchdog(path + ".new");
    IniFile ini;
    ini.Set("Config", "Word", "x");
    EXPECT_TRUE(ini.Save(path));
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(test::ReadFile(path), "[Config]\r\nWord=x\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

} // namespace
} // namespace zbg
