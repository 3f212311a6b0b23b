// The command line's side of --list and of options that take names: what is read, what is refused.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"

namespace zbg {
namespace {

// The refusal's text; empty for a sound command line.
std::string ErrorText(const Result<CliOptions>& parsed) {
    // A parse that succeeds gives the empty string, so the tables can use "" to mean accepted.
    return parsed ? std::string() : parsed.error().text;
}

struct NamedLine {
    const char* name;
    std::vector<std::string> args;
    // The text is compared whole, so any change to a refusal message must be made here too.
    std::string error; // empty: accepted
};

class NamedLines : public ::testing::TestWithParam<NamedLine> {};

// Only the parser runs: no database is read, so names are checked only for form here, and whether
// they match an entry is not decided.
TEST_P(NamedLines, AreReadOrRefusedWithOneLine) {
    const Result<CliOptions> parsed = ParseCommandLine(GetParam().args);
    EXPECT_EQ(ErrorText(parsed), GetParam().error);
}

// --list accepts only --folder besides itself and only once; subareas needs a K, 48 is refused as
// a number, and an empty name after a comma, a value that is not UTF-8, and a value that begins
// with digits but has a tail (13都) are all refused.
INSTANTIATE_TEST_SUITE_P(
    Table, NamedLines,
    ::testing::Values(NamedLine{"list_prefectures", {"--list", "prefectures"}, ""},
                      NamedLine{"list_genres_in_a_folder", {"--list=genres", "--folder", "/x"}, ""},
                      NamedLine{"list_subareas_by_number", {"--list", "subareas", "13"}, ""},
                      NamedLine{"list_subareas_by_name", {"--list", "subareas", "東京都"}, ""},
                      NamedLine{"list_what", {"--list", "shops"}, "オプション --list の値が正しくありません: shops"},
                      NamedLine{"list_subareas_without_k",
                                {"--list", "subareas"},
                                "--list subareas の後に都道府県の番号か名前を指定してください"},
                      NamedLine{"list_subareas_bad_k",
                                {"--list", "subareas", "48"},
                                "オプション --list subareas の値が正しくありません: 48"},
                      NamedLine{"list_with_criteria",
                                {"--list", "genres", "--genres", "all"},
                                "--list には --folder のほかのオプションを付けられません"},
                      NamedLine{"list_with_base_url",
                                {"--list", "genres", "--base-url", "http://127.0.0.1:9"},
                                "--list には --folder のほかのオプションを付けられません"},
                      NamedLine{"list_with_refresh",
                                {"--refresh-areas", "--list", "prefectures"},
                                "--list には --folder のほかのオプションを付けられません"},
                      NamedLine{"list_twice",
                                {"--list", "genres", "--list", "prefectures"},
                                "オプション --list が2回指定されています"},
                      NamedLine{"prefecture_by_name",
                                {"--out", "x", "--prefecture", "東京都", "--subareas", "渋谷", "--genres", "寿司"},
                                ""},
                      NamedLine{"prefecture_name_with_prefectures",
                                {"--out", "x", "--prefecture", "東京都", "--prefectures", "1", "--genres", "all"},
                                "--prefectures と --prefecture/--subareas は一緒に使えません"},
                      NamedLine{"prefecture_name_without_subareas",
                                {"--out", "x", "--prefecture", "東京都", "--genres", "all"},
                                "--prefecture と --subareas は一緒に指定してください"},
                      NamedLine{"empty_name",
                                {"--out", "x", "--prefectures", "東京都, ", "--genres", "all"},
                                "オプション --prefectures の値が正しくありません: 東京都, "},
                      NamedLine{"name_not_utf8",
                                {"--out", "x", "--prefectures", "1", "--genres", "\xff"},
                                "オプション --genres の値が正しくありません: \xff"},
                      // Starts like a number: a number it must be.
                      NamedLine{"number_with_a_tail",
                                {"--out", "x", "--prefectures", "13都", "--genres", "all"},
                                "オプション --prefectures の値が正しくありません: 13都"}),
    [](const ::testing::TestParamInfo<NamedLine>& line) { return std::string(line.param.name); });

// Each list is split into numbers and names, each part in the order given; spaces are trimmed ("
// 13 " gives 13) and repeats are kept, and ラーメン passes because names are not looked up while
// parsing.
TEST(NamedOptions, NumbersAndNamesAreKeptApartInTheirOrder) {
    const Result<CliOptions> parsed = ParseCommandLine(
        {"--out", "x", "--prefectures", "大阪府, 13 ,東京都,27", "--genres", "その他,0,ラーメン,その他"});
    ASSERT_EQ(ErrorText(parsed), "");
    EXPECT_EQ(parsed->prefectures->numbers, (std::vector<int>{13, 27}));
    EXPECT_EQ(parsed->prefectures->names, (std::vector<std::string>{"大阪府", "東京都"}));
    EXPECT_EQ(parsed->genres->numbers, (std::vector<int>{0}));
    EXPECT_EQ(parsed->genres->names, (std::vector<std::string>{"その他", "ラーメン", "その他"}));
}

TEST(NamedOptions, ListReadsItsKindAndPrefecture) {
    Result<CliOptions> parsed = ParseCommandLine({"--list", "subareas", "13"});
    EXPECT_EQ(parsed->command, CliCommand::List);
    EXPECT_EQ(parsed->list, ListKind::SubAreas);
    EXPECT_EQ(parsed->prefecture, 13);
    // A K that is a name leaves prefecture at 0 and keeps the name without its leading space in
    // prefectureName.
    parsed = ParseCommandLine({"--list", "subareas", " 大阪府"});
    EXPECT_EQ(parsed->prefecture, 0);
    EXPECT_EQ(parsed->prefectureName, "大阪府");
    // --folder may come before --list and still gives the List command.
    parsed = ParseCommandLine({"--folder", "/f", "--list", "genres"});
    EXPECT_EQ(parsed->command, CliCommand::List);
    EXPECT_EQ(parsed->list, ListKind::Genres);
    EXPECT_EQ(parsed->folder, "/f");
}

TEST(NamedOptions, HelpNamesTheListsAndTheNames) {
    const std::string& help = UsageText();
    // Each piece only has to appear somewhere in the help text; its place and the text around it
    // are not checked.
    for (const char* piece : {"--list prefectures", "--list subareas K", "--list genres", "東京都,大阪府"}) {
        EXPECT_NE(help.find(piece), std::string::npos) << piece;
    }
}

} // namespace
} // namespace zbg
