#include <filesystem>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "store/database.h"
#include "store_fixture.h"

namespace zbg {
namespace {

namespace fs = std::filesystem;

class DatabaseTest : public StoreTest {};

TEST_F(DatabaseTest, DeliveredFileListsThe47PrefecturesInCodeOrder) {
    Database db(DbPath());
    // The area selector's list: AreaNum k is item k, so every name must be spelled as it shows it.
    const char8_t* const prefectures[] = {
        u8"北海道", u8"青森県", u8"岩手県", u8"宮城県", u8"秋田県", u8"山形県",   u8"福島県", u8"茨城県",
        u8"栃木県", u8"群馬県", u8"埼玉県", u8"千葉県", u8"東京都", u8"神奈川県", u8"新潟県", u8"富山県",
        u8"石川県", u8"福井県", u8"山梨県", u8"長野県", u8"岐阜県", u8"静岡県",   u8"愛知県", u8"三重県",
        u8"滋賀県", u8"京都府", u8"大阪府", u8"兵庫県", u8"奈良県", u8"和歌山県", u8"鳥取県", u8"島根県",
        u8"岡山県", u8"広島県", u8"山口県", u8"徳島県", u8"香川県", u8"愛媛県",   u8"高知県", u8"福岡県",
        u8"佐賀県", u8"長崎県", u8"熊本県", u8"大分県", u8"宮崎県", u8"鹿児島県", u8"沖縄県",
    };
    std::vector<std::string> expected;
    for (const char8_t* name : prefectures) {
        expected.push_back(Sj(name));
    }
    EXPECT_EQ(db.ReadPrefectureNames(), expected);
    EXPECT_EQ(expected.front(), "\x96\x6b\x8a\x43\x93\xb9"); // 北海道 in CP932
    for (int n = 1; n <= 47; ++n) {
        EXPECT_EQ(db.LookupPrefecturePath(n), "") << n;
        EXPECT_TRUE(db.ReadSubAreaNames(n).empty()) << n;
    }
    EXPECT_FALSE(db.SubAreasListed());
    EXPECT_TRUE(db.ReadDishRows().empty());
    // The file itself holds UTF-8.
    EXPECT_EQ(RawText("SELECT AreaName FROM T01_AREA WHERE AreaNum = 47"), U8(u8"沖縄県"));
}

TEST_F(DatabaseTest, LookupsWithoutARowGiveEmptyText) {
    Database db(DbPath());
    db.InsertSubArea(13, 1, Sj(u8"銀座"), "/SA13/A1301/");
    EXPECT_EQ(db.LookupPrefecturePath(0), "");
    EXPECT_EQ(db.LookupPrefecturePath(48), "");
    EXPECT_EQ(db.LookupSubAreaPath(13, 2), "");
    EXPECT_EQ(db.LookupSubAreaPath(14, 1), "");
    EXPECT_EQ(db.LookupSubAreaPath(13, 1), "/SA13/A1301/");
    EXPECT_TRUE(db.ReadSubAreaNames(14).empty());
}

TEST_F(DatabaseTest, SubAreasComeBackInGroupOrderPerPrefecture) {
    Database db(DbPath());
    db.InsertSubArea(13, 2, Sj(u8"新宿"), "/SA13/A1304/");
    db.InsertSubArea(27, 1, Sj(u8"梅田"), "/SA27/A2701/");
    db.InsertSubArea(13, 1, Sj(u8"銀座"), "/SA13/A1301/");
    db.InsertSubArea(13, 3, Sj(u8"渋谷"), "/SA13/A1303/");
    EXPECT_TRUE(db.SubAreasListed());
    EXPECT_EQ(db.ReadSubAreaNames(13), (std::vector<std::string>{Sj(u8"銀座"), Sj(u8"新宿"), Sj(u8"渋谷")}));
    EXPECT_EQ(db.ReadSubAreaNames(27), std::vector<std::string>{Sj(u8"梅田")});
    EXPECT_EQ(db.LookupSubAreaPath(13, 2), "/SA13/A1304/");

    db.ClearSubAreas();
    EXPECT_TRUE(db.ReadSubAreaNames(13).empty());
    EXPECT_FALSE(db.SubAreasListed());
    EXPECT_EQ(db.LookupSubAreaPath(13, 2), "");
}

TEST_F(DatabaseTest, DishesComeBackByKeyThenSubKeyWithTheKeyAsNumber) {
    Database db(DbPath());
    db.InsertDish(10, 1, Sj(u8"餃子"), "/G010/g1/");
    db.InsertDish(2, 0, Sj(u8"和食"), "/G002/");
    db.InsertDish(10, 0, Sj(u8"中華"), "/G010/");
    db.InsertDish(2, 2, Sj(u8"寿司"), "/G002/s2/");
    db.InsertDish(2, 1, Sj(u8"天ぷら"), "/G002/t1/");
    // Two genre rows of one page keep the order they were written in.
    db.InsertDish(10, 0, Sj(u8"点心"), "/G010/");

    const std::vector<DishRow> rows = db.ReadDishRows();
    const std::vector<DishRow> expected = {
        {2, "/G002/", Sj(u8"和食")},  {2, "/G002/t1/", Sj(u8"天ぷら")}, {2, "/G002/s2/", Sj(u8"寿司")},
        {10, "/G010/", Sj(u8"中華")}, {10, "/G010/", Sj(u8"点心")},     {10, "/G010/g1/", Sj(u8"餃子")},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].dishKey, expected[i].dishKey) << i;
        EXPECT_EQ(rows[i].dishId, expected[i].dishId) << i;
        EXPECT_EQ(rows[i].dishName, expected[i].dishName) << i;
    }

    db.ClearDishes();
    EXPECT_TRUE(db.ReadDishRows().empty());
}

TEST_F(DatabaseTest, ShopIdsAreRecordedWithNumbersTheDatabaseFillsIn) {
    Database db(DbPath());
    EXPECT_FALSE(db.ShopRecorded("a1"));
    db.RecordShop("a1");
    db.RecordShop("it's");
    db.RecordShop("b_%");
    EXPECT_TRUE(db.ShopRecorded("a1"));
    EXPECT_TRUE(db.ShopRecorded("it's"));
    EXPECT_TRUE(db.ShopRecorded("b_%"));
    EXPECT_FALSE(db.ShopRecorded("its"));
    EXPECT_FALSE(db.ShopRecorded("bx%"));
    EXPECT_FALSE(db.ShopRecorded("A1"));
    db.SaveShops();
    EXPECT_EQ(RawText("SELECT group_concat(ID || ':' || ShopID, ',') FROM (SELECT * FROM T00_DATA ORDER BY ID)"),
              "1:a1,2:it's,3:b_%");

    db.ClearShops();
    EXPECT_FALSE(db.ShopRecorded("a1"));
    db.RecordShop("a1");
    EXPECT_TRUE(db.ShopRecorded("a1"));
    db.SaveShops();
    EXPECT_EQ(RawText("SELECT count(*) FROM T00_DATA"), "1");
}

// Recorded shops reach the file in batches; every way a batch ends commits it and frees the file
// for another writer.
TEST_F(DatabaseTest, RecordedShopsReachTheFileAtEveryCommitPoint) {
    struct CommitPoint {
        const char* name;
        std::function<void(std::unique_ptr<Database>&)> commit;
        int shops;
    };
    const std::vector<CommitPoint> points = {
        {"end of run", [](std::unique_ptr<Database>& db) { db->SaveShops(); }, 3},
        {"another statement", [](std::unique_ptr<Database>& db) { db->ReadPrefectureNames(); }, 3},
        {"refresh begins", [](std::unique_ptr<Database>& db) { Transaction changes(*db); }, 3},
        {"connection closes", [](std::unique_ptr<Database>& db) { db.reset(); }, 3},
        {"full batch", [](std::unique_ptr<Database>&) {}, Database::kShopBatchSize},
    };
    for (const CommitPoint& point : points) {
        SCOPED_TRACE(point.name);
        RawExec("DELETE FROM T00_DATA");
        auto db = std::make_unique<Database>(DbPath());
        for (int i = 0; i < point.shops; ++i) {
            db->RecordShop("s" + std::to_string(i));
        }
        point.commit(db);
        EXPECT_EQ(RawText("SELECT count(*) FROM T00_DATA"), std::to_string(point.shops));
        ExecSql(DbPath(), "BEGIN IMMEDIATE; INSERT INTO T00_DATA (ShopID) VALUES ('other'); COMMIT");
    }
}

TEST_F(DatabaseTest, QuotesAndWildcardsInValuesAreStoredAsTheyAre) {
    Database db(DbPath());
    const std::string name = Sj(u8"O'Hare 100%_東口");
    const std::string path = "/SA13/it's_50%/";
    db.InsertSubArea(13, 1, name, path);
    db.InsertDish(1, 0, name, path);
    EXPECT_EQ(db.ReadSubAreaNames(13), std::vector<std::string>{name});
    EXPECT_EQ(db.LookupSubAreaPath(13, 1), path);
    ASSERT_EQ(db.ReadDishRows().size(), 1u);
    EXPECT_EQ(db.ReadDishRows()[0].dishName, name);
    EXPECT_EQ(db.ReadDishRows()[0].dishId, path);

    db.SetPrefecturePath(Sj(u8"東京"), path);
    EXPECT_EQ(db.LookupPrefecturePath(13), path);
}

// Prefix matching against the stored names, with extra rows that hold the wildcard characters.
TEST_F(DatabaseTest, NamePrefixMatchesOnlyAsALiteralPrefix) {
    RawExec("INSERT INTO T01_AREA (AreaNum, AreaName, AreaID) VALUES (48, 'Ab%c_d', ''), (49, 'It''s\\x', '')");
    Database db(DbPath());
    struct Case {
        const char8_t* prefix;
        bool found;
    };
    const Case cases[] = {
        {u8"東京", true},      {u8"東京都", true}, {u8"阪", false},  {u8"東京都庁", false}, {u8"東_", false},
        {u8"東%", false},      {u8"%", false},     {u8"_", false},   {u8"Ab%", true},       {u8"Ab_", false},
        {u8"Ab%c_", true},     {u8"Abx", false},   {u8"ab%C", true}, {u8"It's", true},      {u8"It's\\", true},
        {u8"It's\\\\", false}, {u8"Its", false},   {u8"", true},
    };
    for (const Case& c : cases) {
        const std::string prefix = Sj(c.prefix);
        EXPECT_EQ(db.PrefectureNameExists(prefix), c.found) << U8(c.prefix);
    }
}

TEST_F(DatabaseTest, PrefecturePathGoesToEveryNameWithThePrefix) {
    RawExec("INSERT INTO T01_AREA (AreaNum, AreaName, AreaID) VALUES (48, '福_県', '')");
    Database db(DbPath());
    db.SetPrefecturePath(Sj(u8"福"), "/SA40/");
    db.SetPrefecturePath(Sj(u8"福_"), "/SAXX/");  // literal: only row 48
    db.SetPrefecturePath(Sj(u8"京都"), "/SA26/"); // 京都府, not 東京都
    db.SetPrefecturePath(Sj(u8"%"), "/SA99/");
    for (int n = 1; n <= 48; ++n) {
        std::string expected;
        if (n == 18 || n == 7 || n == 40) {
            expected = "/SA40/"; // 福井県, 福島県, 福岡県
        } else if (n == 48) {
            expected = "/SAXX/";
        } else if (n == 26) {
            expected = "/SA26/";
        }
        EXPECT_EQ(db.LookupPrefecturePath(n), expected) << n;
    }
}

TEST(DatabaseFile, MissingFileIsAnErrorAtTheFirstStatementAndIsNotCreated) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg_data.db");
    Database db(path); // nothing happens yet
    EXPECT_EQ(db.Path(), path);
    try {
        db.ReadPrefectureNames();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("unable to open database file"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(path));
    // Still the same error on the next statement, still no file.
    EXPECT_THROW(db.RecordShop("x"), DatabaseError);
    EXPECT_FALSE(fs::exists(path));
}

TEST(DatabaseFile, DamagedOrEmptyFilesGiveTheDatabasesOwnText) {
    struct Case {
        std::string content;
        std::string text;
    };
    const Case cases[] = {
        {"this is not a database file, just some text that is long enough to look like a header........",
         "file is not a database"},
        {"", "no such table: T01_AREA"},
    };
    for (const Case& c : cases) {
        test::TempFolder folder;
        const std::string path = folder.File("db/zbg_data.db");
        test::WriteFile(path, c.content);
        Database db(path);
        try {
            db.ReadPrefectureNames();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const DatabaseError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.text), std::string::npos) << what;
            EXPECT_NE(what.find("SELECT AreaName AS Area FROM T01_AREA"), std::string::npos) << what;
        }
    }
}

// Another connection holds the file; the statement gives up after the busy time-out.
class LockedDatabaseTest : public StoreTest {
protected:
    void Hold(const char* begin) {
        ASSERT_EQ(sqlite3_open_v2(DbPath().c_str(), &other_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other_, begin, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Release() {
        sqlite3_exec(other_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other_);
        other_ = nullptr;
    }
    void TearDown() override {
        if (other_ != nullptr) {
            Release();
        }
    }

    static void ExpectLocked(const std::function<void()>& statement) {
        try {
            statement();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
        }
    }

    sqlite3* other_ = nullptr;
};

TEST_F(LockedDatabaseTest, ExclusiveLockFailsReadsAndWritesThenTheConnectionRecovers) {
    Hold("BEGIN EXCLUSIVE");
    Database db(DbPath(), 100);
    ExpectLocked([&] { db.ReadPrefectureNames(); });
    ExpectLocked([&] { db.ShopRecorded("a"); });
    ExpectLocked([&] { db.RecordShop("a"); });
    ExpectLocked([&] { db.ClearDishes(); });
    Release();
    db.RecordShop("a");
    EXPECT_TRUE(db.ShopRecorded("a"));
    EXPECT_EQ(db.ReadPrefectureNames().size(), 47u);
}

TEST_F(LockedDatabaseTest, WriterLockStillLetsReadsThrough) {
    Hold("BEGIN IMMEDIATE");
    Database db(DbPath(), 100);
    EXPECT_EQ(db.ReadPrefectureNames().size(), 47u);
    ExpectLocked([&] { db.InsertSubArea(1, 1, "x", "/x/"); });
    Release();
    db.InsertSubArea(1, 1, "x", "/x/");
    EXPECT_EQ(db.ReadSubAreaNames(1), std::vector<std::string>{"x"});
}

TEST_F(LockedDatabaseTest, DefaultTimeOutEndsInAnError) {
    Hold("BEGIN EXCLUSIVE");
    Database db(DbPath());
    ExpectLocked([&] { db.ReadDishRows(); });
}

} // namespace
} // namespace zbg
