/*
 * Tests Database against the store fixture's file, using raw SQL helpers to look inside the file
 * and to change it. The cases cover the delivered prefecture list, sub-area and dish tables, shop
 * ids recorded in batches, literal prefix matching of names, and the split between UTF-8 names and
 * CP932 paths. They also cover error text for missing, damaged or refusing files, and a second raw
 * sqlite3 connection that holds locks. Most reads call value() directly when success is expected,
 * so an unexpected error fails the test there.
 */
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
    // Starts from the delivered file: 47 names with empty paths, no sub-areas, no dishes, and
    // SubAreasListed false.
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
        expected.push_back(U8(name));
    }
    EXPECT_EQ(db.ReadPrefectureNames().value(), expected);
    // Comparing against raw bytes checks the stored encoding without going through U8.
    EXPECT_EQ(expected.front(), "\xe5\x8c\x97\xe6\xb5\xb7\xe9\x81\x93"); // 北海道 as the file holds it
    // AreaNum runs from 1 to 47, so n is used directly as the key.
    for (int n = 1; n <= 47; ++n) {
        EXPECT_EQ(db.LookupPrefecturePath(n).value(), "") << n;
        EXPECT_TRUE(db.ReadSubAreaNames(n).value().empty()) << n;
    }
    EXPECT_FALSE(db.SubAreasListed().value());
    EXPECT_TRUE(db.ReadDishRows().value().empty());
    // The file itself holds UTF-8.
    EXPECT_EQ(RawText("SELECT AreaName FROM T01_AREA WHERE AreaNum = 47"), U8(u8"沖縄県"));
}

TEST_F(DatabaseTest, LookupsWithoutARowGiveEmptyText) {
    // Numbers outside 1 to 47, and sub-area pairs with no row, give empty text rather than an
    // error. A sub-area lookup needs both the area number and the group number to match.
    Database db(DbPath());
    ASSERT_TRUE(db.InsertSubArea(13, 1, U8(u8"銀座"), "/SA13/A1301/"));
    EXPECT_EQ(db.LookupPrefecturePath(0).value(), "");
    EXPECT_EQ(db.LookupPrefecturePath(48).value(), "");
    EXPECT_EQ(db.LookupSubAreaPath(13, 2).value(), "");
    EXPECT_EQ(db.LookupSubAreaPath(14, 1).value(), "");
    EXPECT_EQ(db.LookupSubAreaPath(13, 1).value(), "/SA13/A1301/");
    EXPECT_TRUE(db.ReadSubAreaNames(14).value().empty());
}

TEST_F(DatabaseTest, SubAreasComeBackInGroupOrderPerPrefecture) {
    Database db(DbPath());
    // The rows are inserted out of order, mixed across two prefectures. ReadSubAreaNames returns
    // each prefecture's names sorted by group number, and any row makes SubAreasListed true.
    ASSERT_TRUE(db.InsertSubArea(13, 2, U8(u8"新宿"), "/SA13/A1304/"));
    ASSERT_TRUE(db.InsertSubArea(27, 1, U8(u8"梅田"), "/SA27/A2701/"));
    ASSERT_TRUE(db.InsertSubArea(13, 1, U8(u8"銀座"), "/SA13/A1301/"));
    ASSERT_TRUE(db.InsertSubArea(13, 3, U8(u8"渋谷"), "/SA13/A1303/"));
    EXPECT_TRUE(db.SubAreasListed().value());
    EXPECT_EQ(db.ReadSubAreaNames(13).value(), (std::vector<std::string>{U8(u8"銀座"), U8(u8"新宿"), U8(u8"渋谷")}));
    EXPECT_EQ(db.ReadSubAreaNames(27).value(), std::vector<std::string>{U8(u8"梅田")});
    EXPECT_EQ(db.LookupSubAreaPath(13, 2).value(), "/SA13/A1304/");

    // ClearSubAreas empties every prefecture and turns SubAreasListed back to false.
    ASSERT_TRUE(db.ClearSubAreas());
    EXPECT_TRUE(db.ReadSubAreaNames(13).value().empty());
    EXPECT_FALSE(db.SubAreasListed().value());
    EXPECT_EQ(db.LookupSubAreaPath(13, 2).value(), "");
}

TEST_F(DatabaseTest, DishesComeBackByKeyThenSubKeyWithTheKeyAsNumber) {
    Database db(DbPath());
    ASSERT_TRUE(db.InsertDish(10, 1, U8(u8"餃子"), "/G010/g1/"));
    ASSERT_TRUE(db.InsertDish(2, 0, U8(u8"和食"), "/G002/"));
    ASSERT_TRUE(db.InsertDish(10, 0, U8(u8"中華"), "/G010/"));
    ASSERT_TRUE(db.InsertDish(2, 2, U8(u8"寿司"), "/G002/s2/"));
    ASSERT_TRUE(db.InsertDish(2, 1, U8(u8"天ぷら"), "/G002/t1/"));
    // Two genre rows of one page keep the order they were written in.
    ASSERT_TRUE(db.InsertDish(10, 0, U8(u8"点心"), "/G010/"));

    // The rows are ordered by key as a number, so 2 comes before 10, which is the reverse of a
    // text sort. Then they are ordered by sub-key, and rows sharing both keep the order they were
    // inserted in. Each expected entry is key, id, name.
    const std::vector<DishRow> rows = db.ReadDishRows().value();
    const std::vector<DishRow> expected = {
        {2, "/G002/", U8(u8"和食")},  {2, "/G002/t1/", U8(u8"天ぷら")}, {2, "/G002/s2/", U8(u8"寿司")},
        {10, "/G010/", U8(u8"中華")}, {10, "/G010/", U8(u8"点心")},     {10, "/G010/g1/", U8(u8"餃子")},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].dishKey, expected[i].dishKey) << i;
        EXPECT_EQ(rows[i].dishId, expected[i].dishId) << i;
        EXPECT_EQ(rows[i].dishName, expected[i].dishName) << i;
    }

    ASSERT_TRUE(db.ClearDishes());
    EXPECT_TRUE(db.ReadDishRows().value().empty());
}

TEST_F(DatabaseTest, ShopIdsAreRecordedWithNumbersTheDatabaseFillsIn) {
    Database db(DbPath());
    // ShopRecorded matches the whole id exactly. A quote is kept, "_" and "%" are not wildcards
    // ("bx%" misses "b_%"), and case counts ("A1" misses "a1"). It also sees ids recorded before
    // SaveShops.
    EXPECT_FALSE(db.ShopRecorded("a1").value());
    ASSERT_TRUE(db.RecordShop("a1"));
    ASSERT_TRUE(db.RecordShop("it's"));
    ASSERT_TRUE(db.RecordShop("b_%"));
    EXPECT_TRUE(db.ShopRecorded("a1").value());
    EXPECT_TRUE(db.ShopRecorded("it's").value());
    EXPECT_TRUE(db.ShopRecorded("b_%").value());
    EXPECT_FALSE(db.ShopRecorded("its").value());
    EXPECT_FALSE(db.ShopRecorded("bx%").value());
    EXPECT_FALSE(db.ShopRecorded("A1").value());
    ASSERT_TRUE(db.SaveShops());
    // The ID column is filled in by the database as 1, 2, 3, in the order RecordShop was called.
    EXPECT_EQ(RawText("SELECT group_concat(ID || ':' || ShopID, ',') FROM (SELECT * FROM T00_DATA ORDER BY ID)"),
              "1:a1,2:it's,3:b_%");

    // ClearShops removes the saved rows, so "a1" can be recorded again and only one row remains.
    ASSERT_TRUE(db.ClearShops());
    EXPECT_FALSE(db.ShopRecorded("a1").value());
    ASSERT_TRUE(db.RecordShop("a1"));
    EXPECT_TRUE(db.ShopRecorded("a1").value());
    ASSERT_TRUE(db.SaveShops());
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
    // Each point ends the batch in a different way: saving it, running any other statement,
    // beginning a transaction, destroying the connection, or reaching kShopBatchSize recorded ids
    // with no call at all.
    const std::vector<CommitPoint> points = {
        {"end of run", [](std::unique_ptr<Database>& db) { ASSERT_TRUE(db->SaveShops()); }, 3},
        {"another statement", [](std::unique_ptr<Database>& db) { ASSERT_TRUE(db->ReadPrefectureNames()); }, 3},
        {"refresh begins", [](std::unique_ptr<Database>& db) { ASSERT_TRUE(Transaction::Begin(*db)); }, 3},
        {"connection closes", [](std::unique_ptr<Database>& db) { db.reset(); }, 3},
        {"full batch", [](std::unique_ptr<Database>&) {}, Database::kShopBatchSize},
    };
    for (const CommitPoint& point : points) {
        SCOPED_TRACE(point.name);
        // Each point starts from an empty table, so the count reflects only that point's ids.
        RawExec("DELETE FROM T00_DATA");
        auto db = std::make_unique<Database>(DbPath());
        for (int i = 0; i < point.shops; ++i) {
            ASSERT_TRUE(db->RecordShop("s" + std::to_string(i)));
        }
        point.commit(db);
        EXPECT_EQ(RawText("SELECT count(*) FROM T00_DATA"), std::to_string(point.shops));
        // A second connection needs the write lock for BEGIN IMMEDIATE. It can take the lock only
        // once Database's batch transaction has ended.
        ExecSql(DbPath(), "BEGIN IMMEDIATE; INSERT INTO T00_DATA (ShopID) VALUES ('other'); COMMIT");
    }
}

TEST_F(DatabaseTest, QuotesAndWildcardsInValuesAreStoredAsTheyAre) {
    Database db(DbPath());
    // The apostrophe and the "%" and "_" characters go through the same insert and read paths as
    // any other character. They must come back byte for byte.
    const std::string name = U8(u8"O'Hare 100%_東口");
    const std::string path = "/SA13/it's_50%/";
    ASSERT_TRUE(db.InsertSubArea(13, 1, name, path));
    ASSERT_TRUE(db.InsertDish(1, 0, name, path));
    EXPECT_EQ(db.ReadSubAreaNames(13).value(), std::vector<std::string>{name});
    EXPECT_EQ(db.LookupSubAreaPath(13, 1).value(), path);
    ASSERT_EQ(db.ReadDishRows().value().size(), 1u);
    EXPECT_EQ(db.ReadDishRows().value()[0].dishName, name);
    EXPECT_EQ(db.ReadDishRows().value()[0].dishId, path);

    // The prefix 東京 reaches 東京都, AreaNum 13.
    ASSERT_TRUE(db.SetPrefecturePath(U8(u8"東京"), path));
    EXPECT_EQ(db.LookupPrefecturePath(13).value(), path);
}

// Names go in and come out as the file holds them, a character CP932 lacks too; the address pieces
// are CP932 on the program's side and UTF-8 in the file.
TEST_F(DatabaseTest, NamesAreTheFilesUtf8AndPathsCp932) {
    Database db(DbPath());
    const std::string name = U8(u8"𠮷祥寺 〜");
    ASSERT_TRUE(db.InsertSubArea(13, 1, name, "/SA13/A1301/"));
    ASSERT_TRUE(db.InsertDish(1, 0, name, "/G001/"));
    EXPECT_EQ(RawText("SELECT GroupName FROM T02_GROUP WHERE AreaNum = 13"), name);
    EXPECT_EQ(RawText("SELECT DishName FROM T03_DISH WHERE DishKey = 1"), name);
    EXPECT_EQ(db.ReadSubAreaNames(13).value(), std::vector<std::string>{name});
    EXPECT_EQ(db.ReadDishRows().value().at(0).dishName, name);

    // The vector is zero-based while AreaNum starts at 1, so prefecture 40 is at index 39.
    RawExec("UPDATE T01_AREA SET AreaName = '𠮷岡県' WHERE AreaNum = 40");
    EXPECT_EQ(db.ReadPrefectureNames().value().at(39), U8(u8"𠮷岡県"));
    EXPECT_TRUE(db.PrefectureNameExists(U8(u8"𠮷岡")).value());
    EXPECT_FALSE(db.PrefectureNameExists("?").value());
    ASSERT_TRUE(db.SetPrefecturePath(U8(u8"𠮷"), "/SA40/"));
    EXPECT_EQ(db.LookupPrefecturePath(40).value(), "/SA40/");

    // The path goes in as CP932 bytes. The file's GroupID column holds the same text in UTF-8, and
    // the lookups turn it back into the CP932 bytes.
    const std::string path = ToCp932(U8(u8"/SA13/駅前/")).takeBytes();
    ASSERT_TRUE(db.InsertSubArea(13, 2, "x", path));
    ASSERT_TRUE(db.InsertDish(2, 0, "y", path));
    EXPECT_EQ(RawText("SELECT GroupID FROM T02_GROUP WHERE GroupNum = 2"), U8(u8"/SA13/駅前/"));
    EXPECT_EQ(db.LookupSubAreaPath(13, 2).value(), path);
    EXPECT_EQ(db.ReadDishRows().value().at(1).dishId, path);
}

// Prefix matching against the stored names, with extra rows that hold the wildcard characters.
TEST_F(DatabaseTest, NamePrefixMatchesOnlyAsALiteralPrefix) {
    // Row 48 holds "%" and "_", and row 49 holds an apostrophe and a backslash. This lets the
    // cases test that these characters are matched literally.
    RawExec("INSERT INTO T01_AREA (AreaNum, AreaName, AreaID) VALUES (48, 'Ab%c_d', ''), (49, 'It''s\\x', '')");
    Database db(DbPath());
    struct Case {
        const char8_t* prefix;
        bool found;
    };
    // Case is ignored for ASCII letters: "ab%C" finds "Ab%c". A backslash is literal: "It's\"
    // matches, while "It's\\" is longer than the stored name. The empty prefix matches any name.
    const Case cases[] = {
        {u8"東京", true},      {u8"東京都", true}, {u8"阪", false},  {u8"東京都庁", false}, {u8"東_", false},
        {u8"東%", false},      {u8"%", false},     {u8"_", false},   {u8"Ab%", true},       {u8"Ab_", false},
        {u8"Ab%c_", true},     {u8"Abx", false},   {u8"ab%C", true}, {u8"It's", true},      {u8"It's\\", true},
        {u8"It's\\\\", false}, {u8"Its", false},   {u8"", true},
    };
    for (const Case& c : cases) {
        const std::string prefix = U8(c.prefix);
        EXPECT_EQ(db.PrefectureNameExists(prefix).value(), c.found) << U8(c.prefix);
    }
}

TEST_F(DatabaseTest, PrefecturePathGoesToEveryNameWithThePrefix) {
    RawExec("INSERT INTO T01_AREA (AreaNum, AreaName, AreaID) VALUES (48, '福_県', '')");
    Database db(DbPath());
    // 福 reaches 福島県 (7), 福井県 (18), 福岡県 (40) and 福_県 (48). The next call then gives row 48 its own
    // path, so the order of these calls matters.
    ASSERT_TRUE(db.SetPrefecturePath(U8(u8"福"), "/SA40/"));
    ASSERT_TRUE(db.SetPrefecturePath(U8(u8"福_"), "/SAXX/"));  // literal: only row 48
    ASSERT_TRUE(db.SetPrefecturePath(U8(u8"京都"), "/SA26/")); // 京都府, not 東京都
    // "%" is matched literally, so this call matches no row and no AreaNum gets /SA99/.
    ASSERT_TRUE(db.SetPrefecturePath(U8(u8"%"), "/SA99/"));
    for (int n = 1; n <= 48; ++n) {
        std::string expected;
        if (n == 18 || n == 7 || n == 40) {
            expected = "/SA40/"; // 福井県, 福島県, 福岡県
        } else if (n == 48) {
            expected = "/SAXX/";
        } else if (n == 26) {
            expected = "/SA26/";
        }
        EXPECT_EQ(db.LookupPrefecturePath(n).value(), expected) << n;
    }
}

TEST(DatabaseFile, MissingFileIsAnErrorAtTheFirstStatementAndIsNotCreated) {
    test::TempFolder folder;
    const std::string path = folder.File("db/zbg_data.db");
    // The constructor only stores the path. The open happens at the first statement, and the file
    // is never created.
    Database db(path); // nothing happens yet
    EXPECT_EQ(db.Path(), path);
    const Result<std::vector<std::string>> names = db.ReadPrefectureNames();
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().kind, ErrorKind::Database);
    EXPECT_NE(names.error().text.find("unable to open database file"), std::string::npos) << names.error().text;
    EXPECT_NE(names.error().text.find(path), std::string::npos) << names.error().text;
    EXPECT_FALSE(fs::exists(path));
    // Still the same error on the next statement, still no file.
    const Result<void> recorded = db.RecordShop("x");
    ASSERT_FALSE(recorded.has_value());
    // The failed open is not cached as a success. The next statement tries again and gives an
    // identical Error.
    EXPECT_EQ(recorded.error(), names.error());
    EXPECT_FALSE(fs::exists(path));
}

TEST(DatabaseFile, DamagedOrEmptyFilesGiveTheDatabasesOwnText) {
    struct Case {
        std::string content;
        std::string text;
    };
    // SQLite takes an empty file as an empty database, so it opens and the table is missing.
    // Garbage bytes fail as not a database. Either way, the error text ends with the failing
    // statement.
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
        const Result<std::vector<std::string>> names = db.ReadPrefectureNames();
        ASSERT_FALSE(names.has_value()) << "no error for " << c.text;
        const std::string& what = names.error().text;
        EXPECT_EQ(names.error().kind, ErrorKind::Database);
        EXPECT_NE(what.find(c.text), std::string::npos) << what;
        EXPECT_NE(what.find("SELECT AreaName AS Area FROM T01_AREA"), std::string::npos) << what;
    }
}

// The database's own text comes back as it gave it (UTF-8, a character without a CP932 form too),
// followed by the statement, for reading and changing statements alike.
TEST_F(DatabaseTest, FailureTextIsTheDatabasesOwnInUtf8) {
    const std::string refusal = "記録を拒否しました: Café ①";
    // Dropping the sub-area table makes reads fail, and the trigger makes each insert into
    // T00_DATA abort with a UTF-8 message.
    RawExec("DROP TABLE T02_GROUP; CREATE TRIGGER refuse BEFORE INSERT ON T00_DATA "
            "BEGIN SELECT RAISE(ABORT, '" +
            refusal + "'); END");
    Database db(DbPath());
    const Result<std::vector<std::string>> names = db.ReadSubAreaNames(13);
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(
        names.error().text,
        "no such table: T02_GROUP (SELECT GroupName AS Area FROM T02_GROUP WHERE AreaNum = ?1 ORDER BY GroupNum)");
    // RecordShop runs its insert at once rather than waiting for the batch to commit, so the
    // trigger's refusal comes back from this call.
    const Result<void> recorded = db.RecordShop("a1");
    ASSERT_FALSE(recorded.has_value());
    EXPECT_EQ(recorded.error(), (Error{ErrorKind::Database, refusal + " (INSERT INTO T00_DATA (ShopID) VALUES (?1))"}));
    // The connection goes on: the next statement works.
    EXPECT_FALSE(db.ShopRecorded("a1").value());
    EXPECT_EQ(db.ReadPrefectureNames().value().size(), 47u);
}

// Another connection holds the file; the statement gives up after the busy time-out.
class LockedDatabaseTest : public StoreTest {
protected:
    // Opens a second raw connection on the same file and begins the given transaction, so
    // Database's statements meet that lock.
    void Hold(const char* begin) {
        ASSERT_EQ(sqlite3_open_v2(DbPath().c_str(), &other_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other_, begin, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Release() {
        sqlite3_exec(other_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other_);
        other_ = nullptr;
    }
    // Releases the lock even when an ASSERT ended the test before its own Release, so the other
    // connection does not stay open.
    void TearDown() override {
        if (other_ != nullptr) {
            Release();
        }
    }

    // The statement must fail as a Database error whose text contains "database is locked".
    template <typename Statement>
    static void ExpectLocked(const Statement& statement) {
        const auto result = statement();
        ASSERT_FALSE(result.has_value()) << "no error";
        EXPECT_EQ(result.error().kind, ErrorKind::Database);
        EXPECT_NE(result.error().text.find("database is locked"), std::string::npos) << result.error().text;
    }

    sqlite3* other_ = nullptr;
};

TEST_F(LockedDatabaseTest, ExclusiveLockFailsReadsAndWritesThenTheConnectionRecovers) {
    Hold("BEGIN EXCLUSIVE");
    // The second argument is the busy time-out these statements wait before giving up.
    Database db(DbPath(), 100);
    ExpectLocked([&] { return db.ReadPrefectureNames(); });
    ExpectLocked([&] { return db.ShopRecorded("a"); });
    ExpectLocked([&] { return db.RecordShop("a"); });
    ExpectLocked([&] { return db.ClearDishes(); });
    // After the lock is released, the same Database object works again without being rebuilt.
    Release();
    ASSERT_TRUE(db.RecordShop("a"));
    EXPECT_TRUE(db.ShopRecorded("a").value());
    EXPECT_EQ(db.ReadPrefectureNames().value().size(), 47u);
}

TEST_F(LockedDatabaseTest, WriterLockStillLetsReadsThrough) {
    // BEGIN IMMEDIATE takes only the writer's lock. Reads still succeed, while a change waits out
    // the time-out and fails.
    Hold("BEGIN IMMEDIATE");
    Database db(DbPath(), 100);
    EXPECT_EQ(db.ReadPrefectureNames().value().size(), 47u);
    ExpectLocked([&] { return db.InsertSubArea(1, 1, "x", "/x/"); });
    Release();
    ASSERT_TRUE(db.InsertSubArea(1, 1, "x", "/x/"));
    EXPECT_EQ(db.ReadSubAreaNames(1).value(), std::vector<std::string>{"x"});
}

TEST_F(LockedDatabaseTest, DefaultTimeOutEndsInAnError) {
    Hold("BEGIN EXCLUSIVE");
    // Built without a time-out argument, the Database still gives up and returns the locked error.
    Database db(DbPath());
    ExpectLocked([&] { return db.ReadDishRows(); });
}

} // namespace
} // namespace zbg
