#pragma once

// The local database: one SQLite file, one connection, one statement at a time. Every value is a
// bound parameter. Names in and out are UTF-8 as the file holds them; the address pieces (shop ids,
// AreaID, GroupID, DishID) are CP932 like the addresses they go into. Every statement returns a Result:
// a failure is an Error of kind Database whose text is the database's own message (UTF-8) and what
// was being done.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace zbg {

struct DishRow {
    int dishKey = 0;
    std::string dishId;   // CP932
    std::string dishName; // UTF-8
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
    Result<std::vector<std::string>> ReadPrefectureNames();           // T01_AREA by AreaNum
    Result<std::vector<std::string>> ReadSubAreaNames(int areaNum);   // T02_GROUP of one prefecture by GroupNum
    Result<bool> SubAreasListed();                                    // T02_GROUP has a row
    Result<std::vector<DishRow>> ReadDishRows();                      // T03_DISH by DishKey, DishSubKey
    Result<std::string> LookupPrefecturePath(int areaNum);            // AreaID, empty when no row
    Result<std::string> LookupSubAreaPath(int areaNum, int groupNum); // GroupID, empty when no row
    Result<bool> ShopRecorded(const std::string& shopId);             // T00_DATA
    // AreaName begins with namePrefix: '%' and '_' match only themselves, ASCII letters in either
    // case, and an empty prefix matches every name. SetPrefecturePath matches the same way.
    Result<bool> PrefectureNameExists(const std::string& namePrefix);

    // --- Changing statements
    Result<void> ClearShops(); // DELETE FROM T00_DATA
    // Shops of a run are recorded in batches: the table is only the run's duplicate check, so its
    // rows need not reach the disk one by one. A batch is committed after kShopBatchSize shops or
    // kShopBatchAge, before any other statement, by SaveShops and when the connection closes.
    Result<void> RecordShop(const std::string& shopId);
    static constexpr int kShopBatchSize = 64;
    static constexpr std::chrono::milliseconds kShopBatchAge{30000};
    // Commits the shops recorded so far; the end of a run calls it.
    Result<void> SaveShops();
    Result<void> ClearSubAreas(); // DELETE FROM T02_GROUP
    Result<void> SetPrefecturePath(const std::string& namePrefix, const std::string& areaId);
    Result<void> InsertSubArea(int areaNum, int groupNum, const std::string& name, const std::string& groupId);
    Result<void> ClearDishes(); // DELETE FROM T03_DISH
    Result<void> InsertDish(int dishKey, int dishSubKey, const std::string& name, const std::string& dishId);

    // --- All or nothing (the master refreshes). Begin takes the write lock at once, so a database
    // that another connection is writing fails before anything is fetched.
    Result<void> Begin();
    Result<void> Commit();
    void Rollback(); // nothing happens when no transaction is open

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A transaction that Begin opened; rolls back on destruction unless committed.
class Transaction {
public:
    static Result<Transaction> Begin(Database& db);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    Result<void> Commit();

private:
    explicit Transaction(Database& db) : db_(&db) {}
    Database* db_; // nullptr once committed or moved from
};

} // namespace zbg
