#pragma once

// The local database: one SQLite file, one connection, one statement at a time. Every value is a
// bound parameter. Text in and out is CP932; the file holds UTF-8. Every failure throws
// DatabaseError carrying the database's own message; nothing here catches.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zbg {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DishRow {
    int dishKey = 0;
    std::string dishId;   // CP932
    std::string dishName; // CP932
};

class Database {
public:
    // Remembers the path only; the connection opens with the first statement. The file is never
    // created: a missing file is an error at that point.
    explicit Database(std::string path);
    // How long a statement waits for another connection's lock before it fails.
    static constexpr int kDefaultBusyTimeoutMs = 3000;
    Database(std::string path, int busyTimeoutMs);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& Path() const;

    // --- Reading statements
    std::vector<std::string> ReadPrefectureNames();           // T01_AREA by AreaNum
    std::vector<std::string> ReadSubAreaNames(int areaNum);   // T02_GROUP of one prefecture by GroupNum
    bool SubAreasListed();                                    // T02_GROUP has a row
    std::vector<DishRow> ReadDishRows();                      // T03_DISH by DishKey, DishSubKey
    std::string LookupPrefecturePath(int areaNum);            // AreaID, empty when no row
    std::string LookupSubAreaPath(int areaNum, int groupNum); // GroupID, empty when no row
    bool ShopRecorded(const std::string& shopId);             // T00_DATA
    // AreaName begins with namePrefix: '%' and '_' match only themselves, ASCII letters in either
    // case, and an empty prefix matches every name. SetPrefecturePath matches the same way.
    bool PrefectureNameExists(const std::string& namePrefix);

    // --- Changing statements
    void ClearShops(); // DELETE FROM T00_DATA
    // Shops of a run are recorded in batches: the table is only the run's duplicate check, so its
    // rows need not reach the disk one by one. A batch is committed after kShopBatchSize shops or
    // kShopBatchAge, before any other statement, by SaveShops and when the connection closes.
    void RecordShop(const std::string& shopId);
    static constexpr int kShopBatchSize = 64;
    static constexpr std::chrono::milliseconds kShopBatchAge{30000};
    // Commits the shops recorded so far; the end of a run calls it.
    void SaveShops();
    void ClearSubAreas(); // DELETE FROM T02_GROUP
    void SetPrefecturePath(const std::string& namePrefix, const std::string& areaId);
    void InsertSubArea(int areaNum, int groupNum, const std::string& name, const std::string& groupId);
    void ClearDishes(); // DELETE FROM T03_DISH
    void InsertDish(int dishKey, int dishSubKey, const std::string& name, const std::string& dishId);

    // --- All or nothing (the master refreshes). Begin takes the write lock at once, so a database
    // that another connection is writing fails before anything is fetched.
    void Begin();
    void Commit();
    void Rollback(); // nothing happens when no transaction is open

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Begins on construction; rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool open_ = true;
};

} // namespace zbg
