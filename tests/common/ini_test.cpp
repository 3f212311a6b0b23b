#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "common/ini.h"
#include "temp_folder.h"

namespace zbg {
namespace {

// CP932 bytes: "ゾ" ends in ']', "ソ" ends in '\', "ア" ends in 'A', "ヂ" ends in 'a'.
const std::string kZo = "\x83\x5d";
const std::string kSo = "\x83\x5c";
const std::string kA = "\x83\x41";
const std::string kDi = "\x83\x61";
const std::string kSushi = "\x8e\xf5\x8e\x69";

struct LookupCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

TEST(IniFile, LooksUpValues) {
    const LookupCase cases[] = {
        {"plain", "[Config]\r\nWord=" + kSushi + "\r\n", "Config", "Word", kSushi},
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
        {"two-byte name ending in ']'", "[" + kZo + "]\r\n" + kSo + "=" + kSo + "\r\n", kZo, kSo, kSo},
        {"second bytes are not case-folded", "[Config]\r\n" + kA + "=x\r\n", "Config", kDi, std::nullopt},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.Parse(c.file);
        EXPECT_EQ(ini.Get(c.section, c.key), c.expected);
        EXPECT_EQ(ini.GetString(c.section, c.key, "fallback"), c.expected.value_or("fallback"));
        EXPECT_EQ(ini.Bytes(), c.file); // reading changes nothing
    }
}

struct SetCase {
    const char* name;
    std::string before;
    std::vector<std::vector<std::string>> sets; // section, key, value
    std::string after;
};

TEST(IniFile, WritesKeysKeepingEverythingElse) {
    const std::string others = "; zbg\r\n[Other]\r\nx = 1 \n\r\n";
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
        {"CP932 bytes unchanged",
         "[Config]\r\nWord=" + kSushi + "\r\n",
         {{"Config", "Word", kSo + kZo + kA}},
         "[Config]\r\nWord=" + kSo + kZo + kA + "\r\n"},
        {"line breaks cannot enter", "", {{"Con\nfig", "Wo\rrd", "a\r\nb"}}, "[Config]\r\nWord=ab\r\n"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.Parse(c.before);
        for (const auto& set : c.sets) {
            ini.Set(set[0], set[1], set[2]);
        }
        EXPECT_EQ(ini.Bytes(), c.after);
    }
}

TEST(IniFile, ValueReadsBackTrimmed) {
    IniFile ini;
    ini.Set("Config", "Word", "  " + kSushi + " " + kSushi + "\t");
    EXPECT_EQ(ini.Get("config", "WORD"), kSushi + " " + kSushi);
}

TEST(IniFile, LoadsAndSavesFiles) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg.ini");
    const std::string bytes = ";\x83\x5c comment\n[Config]\r\nWord=" + kSushi + "\r\n\r\n[Site]\rBaseUrl=x";
    test::WriteFile(path, bytes);

    IniFile ini;
    ASSERT_EQ(ini.Load(path), IniLoad::Loaded);
    EXPECT_EQ(ini.Get("Config", "Word"), kSushi);
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(test::ReadFile(path), bytes);

    ini.Set("Config", "Notrep", "1");
    ASSERT_TRUE(ini.Save(path));
    IniFile again;
    ASSERT_EQ(again.Load(path), IniLoad::Loaded);
    EXPECT_EQ(again.Get("Config", "Notrep"), "1");
    EXPECT_EQ(again.Get("Site", "BaseUrl"), "x");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("db"))) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"zbg.ini"}) << "no temporary file stays";
}

TEST(IniFile, MissingFileOrFolder) {
    test::TempFolder folder;
    IniFile ini;
    ini.Parse("[Config]\r\nWord=x\r\n");
    EXPECT_EQ(ini.Load(folder.File("db/none.ini")), IniLoad::Missing);
    EXPECT_EQ(ini.Get("Config", "Word"), std::nullopt);

    ini.Set("Config", "Word", "x");
    EXPECT_FALSE(ini.Save(folder.File("nofolder/zbg.ini")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("nofolder")));
}

TEST(IniFile, FilesThatAreNoSettingsFileAreNamedAndNeverWaitedOn) {
    for (const test::BadSettingsFile& bad : test::BadSettingsFiles()) {
        SCOPED_TRACE(bad.name);
        test::TempFolder folder;
        const std::string path = folder.File("db/zbg.ini");
        bad.make(path);
        IniFile ini;
        ini.Parse("[Site]\r\nBaseUrl=https://example.com\r\n");
        const test::FifoWatchdog watchdog(path);
        EXPECT_EQ(ini.Load(path), bad.found);
        EXPECT_FALSE(watchdog.Fired()) << "the load waited on the file";
        EXPECT_EQ(ini.Bytes(), "");
    }
}

TEST(IniFile, CP932BytesAndControlCharactersOtherThanNulAreText) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg.ini");
    const std::string bytes = "[Config]\r\nWord=" + kSushi + "\x1b[2J\x7f\xfc\xfc\r\n";
    test::WriteFile(path, bytes);
    IniFile ini;
    EXPECT_EQ(ini.Load(path), IniLoad::Loaded);
    EXPECT_EQ(ini.Bytes(), bytes);
}

TEST(IniFile, SaveReplacesWhateverStandsAtTheTemporaryName) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg.ini");
    // A FIFO there would make a plain open for writing wait for a reader.
    ASSERT_EQ(::mkfifo((path + ".new").c_str(), 0600), 0);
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
