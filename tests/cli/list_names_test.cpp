// zbg-harvest's lists and the options that take names, in-process against a real database file and
// the local test site: the numbers --list prints are the ones the options take, a name picks what
// its number picks, and a name that picks nothing or several entries is refused with candidates.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/folder_lock.h"
#include "common/text.h"
#include "run_site.h"
#include "store_fixture.h"

namespace zbg {
namespace {

// Each test starts from the database StoreTest sets up, loads the run masters into it, starts the
// local site and builds a CLI environment that writes into out_ and err_, so every run sees the
// same lists and the site's request log starts empty.
class ListNamesTest : public StoreTest {
protected:
    ListNamesTest() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
    }

    // Both streams are emptied first, so each check sees only this call's output and not what an
    // earlier Run in the same test printed.
    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunHarvestCli(args, env_);
    }
    // The output path and the local site's address come first and the criteria follow, so the
    // criteria tables hold only the options under test.
    int Harvest(std::vector<std::string> criteria) {
        std::vector<std::string> args = {"--out", Out(), "--base-url", site_.BaseUrl()};
        args.insert(args.end(), criteria.begin(), criteria.end());
        return Run(args);
    }
    std::string Out() const { return Folder() + "out"; }
    // The harvest is given Out() with no extension and the CSV is read from Out() plus ".csv";
    // both harvests in a test write to that same path.
    std::string Csv() const { return test::ReadFile(Out() + ".csv"); }

    test::TestSite site_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

// name becomes the test's suffix through the lambda given to the instantiation; printed is the
// whole of standard output.
struct Listing {
    const char* name;
    std::vector<std::string> args;
    std::string printed;
};

class Listings : public ListNamesTest, public ::testing::WithParamInterface<Listing> {};

TEST_P(Listings, PrintEachNumberWithItsName) {
    // No site address is needed, and a harvest holding the folder does not keep the lists unread.
    const FolderLock busy{ProgramFolder(Folder())};
    ASSERT_TRUE(busy.Held());
    // A list ends with kExitRowsWritten, the same status as a harvest that wrote rows; zero
    // requests below shows the list came from the database alone.
    EXPECT_EQ(Run(GetParam().args), kExitRowsWritten) << err_.str();
    EXPECT_EQ(out_.str(), GetParam().printed);
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(site_.RequestCount(), 0u);
}

// Genres are numbered in one run over parents and children in order, and children are indented by
// two spaces; the two subarea cases show that 13 and 東京都 give the same lines, and that
// "--list=subareas" is read like "--list subareas".
INSTANTIATE_TEST_SUITE_P(
    Table, Listings,
    ::testing::Values(
        Listing{"genres",
                {"--list", "genres"},
                "0\t焼き鳥\n1\t  串焼き\n2\t  もつ焼き\n3\t居酒屋\n4\t  立ち飲み\n5\t寿司\n"},
        Listing{"subareas_by_number", {"--list", "subareas", "13"}, "1\t銀座・有楽町\n2\t新宿\n3\t渋谷\n"},
        Listing{"subareas_by_name", {"--list=subareas", "東京都"}, "1\t銀座・有楽町\n2\t新宿\n3\t渋谷\n"}),
    [](const ::testing::TestParamInfo<Listing>& listing) { return std::string(listing.param.name); });

// Numbers are line index plus one, e.g. lines[12] holds 13; the count of 47 also needs the final
// newline to leave no extra piece.
TEST_F(ListNamesTest, PrefecturesAreNumberedOneToFortySeven) {
    ASSERT_EQ(Run({"--list", "prefectures"}), kExitRowsWritten) << err_.str();
    std::vector<std::string> lines;
    SplitText(out_.str(), "\n", lines);
    ASSERT_EQ(lines.size(), 47u);
    EXPECT_TRUE(out_.str().ends_with("沖縄県\n"));
    EXPECT_EQ(lines[0], "1\t北海道");
    EXPECT_EQ(lines[12], "13\t東京都");
    EXPECT_EQ(lines[26], "27\t大阪府");
    EXPECT_EQ(lines[46], "47\t沖縄県");
}

TEST_F(ListNamesTest, AnEmptyListSaysHowToFetchIt) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Deleting every dish empties the genre list; Osaka already has no sub-areas, so both lists
    // are empty.
    RawExec("DELETE FROM T03_DISH");
    const Case cases[] = {
        // Osaka has no sub-areas in these masters.
        {{"--list", "subareas", "27"},
         "zbg-harvest: 一覧に項目がありません (zbg-harvest --refresh-areas で取得します)\n"},
        {{"--list", "genres"}, "zbg-harvest: 一覧に項目がありません (zbg-harvest --refresh-genres で取得します)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // An empty list ends with kExitNoData, prints nothing on standard output and names the
        // refresh option that fills that list.
        EXPECT_EQ(Run(c.args), kExitNoData);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(err_.str(), c.message);
    }
}

// Each pair picks the same entries, once by name and once by the numbers --list prints: the same
// CSV bytes and the same pages asked for.
struct SamePick {
    const char* name;
    std::vector<std::string> byName;
    std::vector<std::string> byNumber;
};

class SamePicks : public ListNamesTest, public ::testing::WithParamInterface<SamePick> {};

// The run by number goes first and its CSV and requested paths are kept; the run by name must then
// match both exactly.
TEST_P(SamePicks, NamesPickWhatTheirNumbersPick) {
    ASSERT_EQ(Harvest(GetParam().byNumber), kExitRowsWritten) << err_.str();
    const std::string byNumber = Csv();
    const std::vector<std::string> pagesByNumber = test::RequestedPaths(site_);
    // Without clearing, the second RequestedPaths would still hold the first run's paths and could
    // never equal pagesByNumber.
    site_.ClearRequests();
    ASSERT_EQ(Harvest(GetParam().byName), kExitRowsWritten) << err_.str();
    EXPECT_EQ(Csv(), byNumber);
    EXPECT_EQ(test::RequestedPaths(site_), pagesByNumber);
}

// Names are trimmed (" 居酒屋" picks 3), may be mixed with numbers in one value, and follow the order
// given: "大阪府,東京都" matches "27,13" and "渋谷,銀座・有楽町" matches "3,1".
INSTANTIATE_TEST_SUITE_P(
    Table, SamePicks,
    ::testing::Values(SamePick{"prefectures_and_genres",
                               {"--prefectures", "大阪府,東京都", "--genres", "串焼き, 居酒屋,寿司"},
                               {"--prefectures", "27,13", "--genres", "1,3,5"}},
                      SamePick{"names_and_numbers_mixed",
                               {"--prefectures", "13", "--genres", "串焼き,2,立ち飲み"},
                               {"--prefectures", "13", "--genres", "1,2,4"}},
                      SamePick{"prefecture_and_subareas",
                               {"--prefecture", "東京都", "--subareas", "渋谷,銀座・有楽町", "--genres", "焼き鳥",
                                "--skip-duplicates"},
                               {"--prefecture", "13", "--subareas", "3,1", "--genres", "0", "--skip-duplicates"}}),
    [](const ::testing::TestParamInfo<SamePick>& pick) { return std::string(pick.param.name); });

struct NameRefusal {
    const char* name;
    std::vector<std::string> args;
    std::string message; // standard error, whole
};

class NameRefusals : public ListNamesTest, public ::testing::WithParamInterface<NameRefusal> {
protected:
    // The two rows add "その他" under two parents, so that one name picks two entries and the tree's
    // numbers shift as the comment before the table shows.
    NameRefusals() {
        // "その他" under two genres, as on the real site.
        RawExec("INSERT INTO T03_DISH (DishKey, DishSubKey, DishName, DishID) VALUES "
                "(1, 3, 'その他', '/G001/RC0199/'), (2, 2, 'その他', '/G002/RC0299/')");
    }
};

// The table shows three kinds of refusal: a name that matches several entries lists each with its
// parent in brackets; a name that matches none but is part of some names lists those as
// candidates; a name with no candidate gets a pointer to the --list that shows the numbers. A
// sub-area name from another prefecture gets the "--list subareas K" pointer.
TEST_P(NameRefusals, EndWithStatusTwoAndTheCandidatesBeforeAnyRequest) {
    EXPECT_EQ(Run(GetParam().args), kExitUsage);
    EXPECT_EQ(err_.str(), GetParam().message);
    EXPECT_EQ(out_.str(), "");
    // No request reaching the site shows that names are resolved before any page is fetched.
    EXPECT_EQ(site_.RequestCount(), 0u);
}

// The refusal cases take this address rather than the site's, so the table needs no fixture; the
// zero-request check is made on site_.
const std::string kBase = "http://127.0.0.1:9";

// With "その他" added the tree is: 0 焼き鳥 (1 串焼き, 2 もつ焼き, 3 その他), 4 居酒屋 (5 立ち飲み,
// 6 その他), 7 寿司.
INSTANTIATE_TEST_SUITE_P(
    Table, NameRefusals,
    ::testing::Values(
        NameRefusal{"several_genres",
                    {"--out", "x", "--prefectures", "13", "--genres", "寿司,その他", "--base-url", kBase},
                    "zbg-harvest: オプション --genres の名前に当たる項目が複数あります: その他\n"
                    "  3\tその他 (焼き鳥)\n"
                    "  6\tその他 (居酒屋)\n"},
        NameRefusal{"no_genre_but_candidates",
                    {"--out", "x", "--prefectures", "13", "--genres", "焼き", "--base-url", kBase},
                    "zbg-harvest: オプション --genres の名前に当たる項目がありません: 焼き\n"
                    "  0\t焼き鳥\n"
                    "  1\t串焼き (焼き鳥)\n"
                    "  2\tもつ焼き (焼き鳥)\n"},
        NameRefusal{"no_genre_at_all",
                    {"--out", "x", "--prefectures", "13", "--genres", "ラーメン", "--base-url", kBase},
                    "zbg-harvest: オプション --genres の名前に当たる項目がありません: ラーメン\n"
                    "zbg-harvest: 番号と名前は --list genres で表示できます\n"},
        NameRefusal{"prefecture_part_of_a_name",
                    {"--out", "x", "--prefectures", "13,東京", "--genres", "all", "--base-url", kBase},
                    "zbg-harvest: オプション --prefectures の名前に当たる項目がありません: 東京\n"
                    "  13\t東京都\n"},
        NameRefusal{"prefecture_k_by_a_part",
                    {"--out", "x", "--prefecture", "大阪", "--subareas", "all", "--genres", "all", "--base-url", kBase},
                    "zbg-harvest: オプション --prefecture の名前に当たる項目がありません: 大阪\n"
                    "  27\t大阪府\n"},
        NameRefusal{"subarea",
                    {"--out", "x", "--prefecture", "13", "--subareas", "新", "--genres", "all", "--base-url", kBase},
                    "zbg-harvest: オプション --subareas の名前に当たる項目がありません: 新\n"
                    "  2\t新宿\n"},
        NameRefusal{
            "subarea_of_another_prefecture",
            {"--out", "x", "--prefecture", "大阪府", "--subareas", "新宿", "--genres", "all", "--base-url", kBase},
            "zbg-harvest: オプション --subareas の名前に当たる項目がありません: 新宿\n"
            "zbg-harvest: 番号と名前は --list subareas K で表示できます\n"},
        NameRefusal{"list_of_a_prefecture_by_a_part",
                    {"--list", "subareas", "東京"},
                    "zbg-harvest: オプション --list subareas の名前に当たる項目がありません: 東京\n"
                    "  13\t東京都\n"}),
    [](const ::testing::TestParamInfo<NameRefusal>& refusal) { return std::string(refusal.param.name); });

} // namespace
} // namespace zbg
