#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "store/database.h"
#include "store/refresh.h"
#include "store_fixture.h"
#include "test_site.h"

namespace zbg {
namespace {

struct SubArea {
    int groupNum;
    std::string name; // UTF-8
    std::string groupId;
    bool operator==(const SubArea&) const = default;
};

struct Dish {
    int dishKey;
    int dishSubKey;
    std::string name; // UTF-8
    std::string dishId;
    bool operator==(const Dish&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SubArea& row) {
    return out << row.groupNum << " " << row.name << " " << row.groupId;
}

std::ostream& operator<<(std::ostream& out, const Dish& row) {
    return out << row.dishKey << "/" << row.dishSubKey << " [" << row.name << "] " << row.dishId;
}

class RefreshTest : public StoreTest {
protected:
    RefreshContext Context() const { return RefreshContext{Folder(), site_.BaseUrl(), {}}; }

    RefreshProgress Recorder() {
        return [this](const std::string& text) { progress_.push_back(Cp932ToUtf8(text)); };
    }

    void ServeAreaPages() {
        site_.ServeFile("/", "masters/top.html");
        site_.ServeFile("/SA01/", "masters/sa01.html");
        site_.ServeFile("/SA99/", "masters/sa99.html");
        site_.ServeFile("/SA13/", "masters/sa13.html");
        site_.ServeFile("/SA27/", "masters/sa27.html");
        // /SA40/ is not served: its page is the site's 404 page, without entries.
    }

    void ServeGenrePages() {
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
    }

    // Sub-areas of one prefecture straight from the file, in GroupNum order.
    std::vector<SubArea> SubAreas(int areaNum) const {
        std::vector<SubArea> rows;
        const std::string list =
            RawText("SELECT group_concat(GroupNum || char(9) || GroupName || char(9) || GroupID, char(10)) FROM "
                    "(SELECT * FROM T02_GROUP WHERE AreaNum = " +
                    std::to_string(areaNum) + " ORDER BY GroupNum)");
        std::vector<std::string> lines;
        SplitText(list, "\n", lines);
        for (const std::string& line : lines) {
            std::vector<std::string> fields;
            SplitText(line, "\t", fields);
            rows.push_back(SubArea{ToInt(fields.at(0)), fields.at(1), fields.at(2)});
        }
        return rows;
    }

    std::vector<Dish> Dishes() const {
        std::vector<Dish> rows;
        const std::string list = RawText("SELECT group_concat(DishKey || char(9) || DishSubKey || char(9) || "
                                         "'[' || DishName || ']' || char(9) || DishID, char(10)) FROM "
                                         "(SELECT * FROM T03_DISH ORDER BY rowid)");
        std::vector<std::string> lines;
        SplitText(list, "\n", lines);
        for (const std::string& line : lines) {
            std::vector<std::string> fields;
            SplitText(line, "\t", fields);
            const std::string& name = fields.at(2);
            rows.push_back(
                Dish{ToInt(fields.at(0)), ToInt(fields.at(1)), name.substr(1, name.size() - 2), fields.at(3)});
        }
        return rows;
    }

    std::vector<std::string> RequestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : site_.Requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }

    test::TestSite site_;
    std::vector<std::string> progress_;
};

std::vector<std::string> ProgressTexts(std::initializer_list<int> numbers, int total) {
    std::vector<std::string> texts;
    for (const int n : numbers) {
        texts.push_back(std::to_string(n) + "/" + std::to_string(total) + U8(u8" 取得"));
    }
    return texts;
}

TEST_F(RefreshTest, AreasTakePathsFromTheTopPageAndSubAreasFromEachPrefecturePage) {
    RawExec("INSERT INTO T01_AREA (AreaNum, AreaName, AreaID) VALUES (48, 'It''s Town', '')");
    RawExec("INSERT INTO T02_GROUP VALUES (2, 1, 'old', '/SA02/old/')");
    ServeAreaPages();
    Database db(DbPath());
    RefreshAreas(db, Context(), Recorder());

    // Prefix matches; "福" names three prefectures until "福岡" takes its own; a link whose text is
    // in no name, or which has no text, or holds % and _ as plain characters, changes nothing.
    const std::vector<std::pair<int, std::string>> paths = {
        {1, "/SA01/"},  {2, ""},        {7, "/SA99/"},  {13, "/SA13/"}, {14, ""},
        {18, "/SA99/"}, {27, "/SA27/"}, {40, "/SA40/"}, {47, ""},       {48, "/SA94/"},
    };
    for (const auto& [areaNum, path] : paths) {
        EXPECT_EQ(db.LookupPrefecturePath(areaNum), path) << areaNum;
    }
    EXPECT_EQ(RawText("SELECT count(*) FROM T01_AREA WHERE AreaID <> ''"), "7");

    // The all-areas entry, an entry without a value and everything after the all-genres entry are
    // left out; numbering has no gaps and starts again on every page.
    EXPECT_EQ(SubAreas(1), (std::vector<SubArea>{{1, U8(u8"札幌"), "/SA01/A0101/"},
                                                 {2, U8(u8"函館"), "/SA01/A0102 data-kind=city/"}}));
    EXPECT_EQ(SubAreas(13), (std::vector<SubArea>{{1, U8(u8"銀座・有楽町"), "/SA13/A1301/"},
                                                  {2, U8(u8"O'Neil 100%_横丁"), "/SA13/A1399/"}}));
    const std::vector<SubArea> fukuPage = {{1, U8(u8"市内"), "/SA99/A9901/"}, {2, U8(u8"郊外"), "/SA99/A9902/"}};
    EXPECT_EQ(SubAreas(7), fukuPage);
    EXPECT_EQ(SubAreas(18), fukuPage);
    EXPECT_EQ(SubAreas(27), (std::vector<SubArea>{{1, U8(u8"梅田"), "/SA27/A2701/"}}));
    EXPECT_TRUE(SubAreas(40).empty());
    EXPECT_TRUE(SubAreas(2).empty()); // emptied first
    EXPECT_EQ(RawText("SELECT count(*) FROM T02_GROUP"), "9");

    // The program's own reads see the same rows in CP932.
    EXPECT_EQ(db.ReadSubAreaNames(13), (std::vector<std::string>{Sj(u8"銀座・有楽町"), Sj(u8"O'Neil 100%_横丁")}));

    // Progress names the prefecture's number; prefectures without a path are not fetched.
    EXPECT_EQ(progress_, ProgressTexts({1, 7, 13, 18, 27, 40}, 47));
    EXPECT_EQ(RequestedPaths(),
              (std::vector<std::string>{"/", "/SA01/", "/SA99/", "/SA13/", "/SA99/", "/SA27/", "/SA40/"}));
}

TEST_F(RefreshTest, AFailedPrefecturePageStopsTheRefreshAndKeepsEarlierRows) {
    ServeAreaPages();
    site_.Drop("/SA99/");
    Database db(DbPath());
    try {
        RefreshAreas(db, Context(), Recorder());
        FAIL() << "no error";
    } catch (const PageFileError& e) {
        EXPECT_EQ(e.Url(), site_.Url("/SA99/"));
        EXPECT_EQ(e.Path(), Folder() + "tmp.dat");
        EXPECT_NE(std::string(e.what()).find(site_.Url("/SA99/")), std::string::npos) << e.what();
    }
    // The top page's paths and the first prefecture's rows stay; nothing came from the page before.
    EXPECT_EQ(db.LookupPrefecturePath(40), "/SA40/");
    EXPECT_EQ(SubAreas(1).size(), 2u);
    EXPECT_TRUE(SubAreas(7).empty());
    EXPECT_EQ(RawText("SELECT count(*) FROM T02_GROUP"), "2");
    EXPECT_EQ(progress_, ProgressTexts({1}, 47));
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/", "/SA01/", "/SA99/"}));
}

TEST_F(RefreshTest, AFailedTopPageStopsBeforeAnyPath) {
    site_.Drop("/");
    Database db(DbPath());
    EXPECT_THROW(RefreshAreas(db, Context(), Recorder()), PageFileError);
    EXPECT_EQ(RawText("SELECT count(*) FROM T01_AREA WHERE AreaID <> ''"), "0");
    EXPECT_TRUE(progress_.empty());
}

TEST_F(RefreshTest, GenresFollowTheHeadingRulesOfEachPage) {
    RawExec("INSERT INTO T03_DISH VALUES (9, 0, 'old', '/G009/')");
    ServeGenrePages();
    Database db(DbPath());
    RefreshGenres(db, Context(), Recorder());

    const std::vector<Dish> expected = {
        // h1 with the word removed; only the exact heading opens the list; items without a pair of
        // double quotes are left out without a gap; the list ends at "</u", later lines unread.
        {1, 0, U8(u8"和食"), "/G001/"},
        {1, 1, U8(u8"寿司"), "/G001/RC0101/"},
        {1, 2, U8(u8"It's 100%_和食"), "/G001/it's_100%/"},
        {1, 3, U8(u8"うなぎ"), "/G001/new"},
        // No h1: no genre row. The list ends at "</s".
        {2, 1, U8(u8"ハンバーグ"), "/G002/RC0201/"},
        {2, 2, U8(u8"オムライス"), "/G002/RC0202/"},
        // Every h1 before the heading gives a row; no trim after the word goes; the list runs to
        // the end of the page.
        {3, 0, "", "/G003/"},
        {3, 0, U8(u8" 中華 "), "/G003/"},
        {3, 1, U8(u8"餃子"), "/G003/RC0301/"},
        {3, 2, U8(u8"点心"), "/G003/RC0302/"},
        // The heading on the last line opens an empty list. 舜's second byte is the lower-case twin
        // of 集's, so 特舜 is not the word.
        {4, 0, U8(u8"焼肉・ホルモン特舜"), "/G004/"},
    };
    EXPECT_EQ(Dishes(), expected);

    // The genre tree's read: genre rows first within a key.
    const std::vector<DishRow> rows = db.ReadDishRows();
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows[6].dishKey, 3);
    EXPECT_EQ(rows[6].dishName, "");
    EXPECT_EQ(rows[7].dishName, Sj(u8" 中華 "));

    // Pages 5 to 17 answer 404: no rows, but each one reports.
    EXPECT_EQ(progress_, ProgressTexts({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 17));
    const std::vector<std::string> paths = RequestedPaths();
    ASSERT_EQ(paths.size(), 17u);
    EXPECT_EQ(paths.front(), "/G001/");
    EXPECT_EQ(paths[9], "/G010/");
    EXPECT_EQ(paths.back(), "/G017/");
}

TEST_F(RefreshTest, AFailedGenrePageStopsTheRefreshAndKeepsEarlierRows) {
    ServeGenrePages();
    site_.Drop("/G003/");
    Database db(DbPath());
    EXPECT_THROW(RefreshGenres(db, Context(), Recorder()), PageFileError);
    const std::vector<Dish> rows = Dishes();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.back().dishKey, 2);
    EXPECT_EQ(progress_, ProgressTexts({1, 2}, 17));
    EXPECT_EQ(site_.RequestCount(), 3u);
}

TEST_F(RefreshTest, APageFileThatCannotBeRemovedStopsBeforeTheFetch) {
    ServeGenrePages();
    // A folder in the page file's place cannot be removed: nothing is fetched, nothing recorded.
    std::filesystem::create_directories(Folder() + "tmp.dat/in");
    Database db(DbPath());
    EXPECT_THROW(RefreshGenres(db, Context(), Recorder()), PageFileError);
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_TRUE(Dishes().empty());
    EXPECT_TRUE(progress_.empty());
}

TEST_F(RefreshTest, AStatementThatFailsStopsTheRefreshWithTheDatabaseError) {
    ServeGenrePages();
    RawExec("CREATE TRIGGER no_unagi BEFORE INSERT ON T03_DISH WHEN NEW.DishName = 'うなぎ' "
            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    Database db(DbPath());
    try {
        RefreshGenres(db, Context(), Recorder());
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("refused by test"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Dishes().size(), 3u);
    EXPECT_TRUE(progress_.empty());
}

} // namespace
} // namespace zbg
