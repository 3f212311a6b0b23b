/*
 * Tests of ParseCommandLine: a table of command lines it must refuse, each matched against its
 * exact one-line refusal text, and accepted lines whose fields in CliOptions are read back.
 * ErrorText turns any parse Result into a plain string, so one comparison covers both outcomes:
 * empty when accepted, the message when refused. GoodWith appends arguments to kGood, a minimal
 * accepted harvest line, so such a row fails on the added argument alone. The keyword tests pin
 * how the thirty-character limit is counted and that each character must have a CP932 code.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"

namespace zbg {
namespace {

// The refusal's text; empty for a sound command line.
std::string ErrorText(const Result<CliOptions>& parsed) {
    // A Result that converts to true holds options, so only a refused one is asked for its error.
    return parsed ? std::string() : parsed.error().text;
}

// A command line paired with the exact text its refusal must carry.
struct BadLine {
    std::vector<std::string> args;
    std::string error; // the whole one-line message
};

// GoogleTest prints a failing parameter with this, so the report shows the arguments, each
// followed by a space, rather than raw bytes.
void PrintTo(const BadLine& line, std::ostream* out) {
    for (const std::string& arg : line.args) {
        *out << arg << " ";
    }
}

// Each BadLine in the table below becomes its own test case through GetParam.
class UsageErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(UsageErrors, AreRefusedWithOneLine) {
    const Result<CliOptions> parsed = ParseCommandLine(GetParam().args);
    // An accepted line yields an empty string here, so it fails against any expected refusal.
    EXPECT_EQ(ErrorText(parsed), GetParam().error);
    // Refusals must fit on one line.
    EXPECT_EQ(ErrorText(parsed).find('\n'), std::string::npos);
}

// One output file, one prefecture and all genres: the least a harvest needs, so the table's rows
// built on it fail on their added arguments alone.
const std::vector<std::string> kGood = {"--out", "x", "--prefectures", "1", "--genres", "all"};

// Takes more by value and appends it, so the added arguments come last on the line.
std::vector<std::string> GoodWith(std::vector<std::string> more) {
    std::vector<std::string> args = kGood;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Whole lines are matched, so the message wording, the value echoed after the colon (empty for
// "--out=") and which fault is reported when several apply are all fixed here.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    ::testing::Values(BadLine{{"--bogus"}, "不明なオプションです: --bogus"},
                      BadLine{GoodWith({"-x"}), "不明なオプションです: -x"},
                      BadLine{GoodWith({"stray"}), "不明なオプションです: stray"},
                      BadLine{{"--out"}, "オプション --out に値がありません"},
                      BadLine{{"--out="}, "オプション --out の値が正しくありません: "},
                      BadLine{GoodWith({"--out", "y"}), "オプション --out が2回指定されています"},
                      BadLine{GoodWith({"--skip-duplicates=1"}), "オプション --skip-duplicates は値を取りません"},
                      BadLine{{"--out", "x", "--prefectures", "1,,2", "--genres", "all"},
                              "オプション --prefectures の値が正しくありません: 1,,2"},
                      BadLine{{"--out", "x", "--prefectures", "0", "--genres", "all"},
                              "オプション --prefectures の値が正しくありません: 0"},
                      BadLine{{"--out", "x", "--prefectures", "+3", "--genres", "all"},
                              "オプション --prefectures の値が正しくありません: +3"},
                      BadLine{{"--out", "x", "--prefectures", "1", "--genres", "-1"},
                              "オプション --genres の値が正しくありません: -1"},
                      BadLine{{"--out", "x", "--prefectures", "1", "--genres", "2x"},
                              "オプション --genres の値が正しくありません: 2x"},
                      BadLine{{"--out", "x", "--prefectures", "1", "--genres", "99999999999"},
                              "オプション --genres の値が正しくありません: 99999999999"},
                      BadLine{{"--out", "x", "--prefecture", "48", "--subareas", "all", "--genres", "all"},
                              "オプション --prefecture の値が正しくありません: 48"},
                      BadLine{{"--prefectures", "1", "--genres", "all"}, "--out で出力ファイルを指定してください"},
                      BadLine{{"--out", "x", "--genres", "all"},
                              "--prefectures か --prefecture と --subareas で地域を指定してください"},
                      BadLine{{"--out", "x", "--prefecture", "13", "--genres", "all"},
                              "--prefecture と --subareas は一緒に指定してください"},
                      BadLine{{"--out", "x", "--subareas", "1", "--genres", "all"},
                              "--prefecture と --subareas は一緒に指定してください"},
                      BadLine{GoodWith({"--prefecture", "13", "--subareas", "1"}),
                              "--prefectures と --prefecture/--subareas は一緒に使えません"},
                      BadLine{{"--out", "x", "--prefectures", "1"}, "--genres で料理ジャンルを指定してください"},
                      BadLine{GoodWith({"--keyword", "\xff"}), "キーワードが UTF-8 の文字列ではありません"},
                      BadLine{GoodWith({"--keyword", "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほま"}),
                              "キーワードは30文字までです"},
                      BadLine{GoodWith({"--keyword", "Café"}), "キーワードに使用できない文字が含まれています。"},
                      BadLine{GoodWith({"--format", "bogus"}), "オプション --format の値が正しくありません: bogus"},
                      BadLine{GoodWith({"--format", "XLSX"}), "オプション --format の値が正しくありません: XLSX"},
                      BadLine{{"--resume", "x.xlsx", "--format", "xlsx"},
                              "--resume には取得条件のオプションを付けられません (条件は記録から読みます)"},
                      BadLine{{"--refresh-areas", "--refresh-genres"},
                              "--refresh-areas と --refresh-genres は一度に一つだけ指定できます"},
                      BadLine{{"--refresh-areas", "--out", "x"},
                              "一覧の取り直しには取得条件のオプションを付けられません"},
                      BadLine{{"--folder", ""}, "オプション --folder の値が正しくありません: "},
                      BadLine{{"--resume", "x", "--genres", "all"},
                              "--resume には取得条件のオプションを付けられません (条件は記録から読みます)"},
                      BadLine{{"--resume", "x", "--out", "y"},
                              "--resume には取得条件のオプションを付けられません (条件は記録から読みます)"},
                      BadLine{{"--resume", "x", "--refresh-areas"}, "--resume と一覧の取り直しは一緒に使えません"},
                      BadLine{{"--resume="}, "オプション --resume の値が正しくありません: "}));

// Uses the "=" form for --prefecture and checks that order and repeats in number lists are kept
// ("3,1" stays {3, 1}, "0,7,7" keeps both 7s) and that the keyword keeps its surrounding spaces.
TEST(CommandLine, ReadsAHarvest) {
    const Result<CliOptions> parsed =
        ParseCommandLine({"--out", "list", "--prefecture=13", "--subareas", "3,1", "--genres", "0,7,7", "--keyword",
                          " 寿司 ", "--skip-duplicates", "--base-url", "http://127.0.0.1:1", "--folder", "/tmp/f"});
    ASSERT_EQ(ErrorText(parsed), "");
    const CliOptions& o = *parsed;
    EXPECT_EQ(o.command, CliCommand::Harvest);
    EXPECT_EQ(o.out, "list");
    // Naming a prefecture with subareas leaves the prefectures list unset.
    EXPECT_FALSE(o.prefectures);
    EXPECT_EQ(o.prefecture, 13);
    ASSERT_TRUE(o.subareas);
    EXPECT_FALSE(o.subareas->all);
    EXPECT_EQ(o.subareas->numbers, (std::vector<int>{3, 1}));
    ASSERT_TRUE(o.genres);
    EXPECT_EQ(o.genres->numbers, (std::vector<int>{0, 7, 7}));
    EXPECT_EQ(o.keyword, " 寿司 ");
    EXPECT_TRUE(o.skipDuplicates);
    EXPECT_EQ(o.baseUrl, "http://127.0.0.1:1");
    EXPECT_EQ(o.folder, "/tmp/f");
}

// Of the options a resume may carry, only --base-url and --folder appear; the table refuses --out,
// --genres and --format beside --resume.
TEST(CommandLine, ReadsAResumeWithItsOverrides) {
    const Result<CliOptions> parsed =
        ParseCommandLine({"--resume", "list.csv", "--base-url=http://127.0.0.1:9", "--folder", "/x"});
    EXPECT_EQ(ErrorText(parsed), "");
    EXPECT_EQ(parsed->command, CliCommand::Harvest);
    EXPECT_EQ(parsed->resume, "list.csv");
    EXPECT_EQ(parsed->baseUrl, "http://127.0.0.1:9");
    EXPECT_EQ(parsed->folder, "/x");
}

// "all" sets the flag and leaves the number list empty.
TEST(CommandLine, ReadsAllAndTheRefreshes) {
    Result<CliOptions> parsed = ParseCommandLine({"--prefectures", "all", "--genres=all", "--out", "a"});
    ASSERT_EQ(ErrorText(parsed), "");
    EXPECT_TRUE(parsed->prefectures->all);
    EXPECT_TRUE(parsed->prefectures->numbers.empty());
    EXPECT_TRUE(parsed->genres->all);

    // The parsed Result is reused for each further line.
    parsed = ParseCommandLine({"--refresh-genres", "--folder", "/x"});
    ASSERT_EQ(ErrorText(parsed), "");
    EXPECT_EQ(parsed->command, CliCommand::RefreshGenres);
    parsed = ParseCommandLine({"--base-url=http://127.0.0.1:9", "--refresh-areas"});
    ASSERT_EQ(ErrorText(parsed), "");
    EXPECT_EQ(parsed->command, CliCommand::RefreshAreas);
    EXPECT_EQ(parsed->baseUrl, "http://127.0.0.1:9");

    // An unknown option is still refused when --help follows it.
    EXPECT_EQ(ErrorText(ParseCommandLine({"--bogus", "--help"})), "不明なオプションです: --bogus");
    // --help alongside other accepted options makes the command Help.
    EXPECT_EQ(ParseCommandLine({"--out", "x", "--help"}).value().command, CliCommand::Help);
}

// Thirty kana pass; 28 kana plus one emoji count as 30 and are refused only for the emoji's
// missing CP932 code; 29 kana plus the emoji count as 31, and the length refusal is reported
// rather than the character one.
TEST(CommandLine, KeywordCountsCharactersAsTheKeywordBoxDoes) {
    const std::string thirty = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ";
    EXPECT_EQ(ErrorText(ParseCommandLine(GoodWith({"--keyword", thirty}))), "");
    // A character outside the BMP takes two of the thirty: within them, only its missing CP932 code
    // refuses it.
    EXPECT_EQ(ErrorText(ParseCommandLine(
                  GoodWith({"--keyword", "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふ😀"}))),
              "キーワードに使用できない文字が含まれています。");
    EXPECT_EQ(ErrorText(ParseCommandLine(
                  GoodWith({"--keyword", "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへ😀"}))),
              "キーワードは30文字までです");
}

// Half-width katakana, 髙, ASCII with a space and a digit, and 〜 are all accepted and kept byte for
// byte.
TEST(CommandLine, KeywordTakesWhatShiftJisHolds) {
    for (const std::string keyword : {"ﾗｰﾒﾝ", "ラーメン 髙橋", "cafe 2", "〜"}) {
        const Result<CliOptions> parsed = ParseCommandLine(GoodWith({"--keyword", keyword}));
        EXPECT_EQ(ErrorText(parsed), "") << keyword;
        EXPECT_EQ(parsed->keyword, keyword);
    }
}

} // namespace
} // namespace zbg
