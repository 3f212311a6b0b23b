#pragma once

// The local database: one SQLite file, one connection, one statement at a time. Every value is a
// bound parameter. Text in and out is CP932; the file holds UTF-8. Every failure throws
// DatabaseError carrying the database's own message; nothing here catches.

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
    std::vector<DishRow> ReadDishRows();                      // T03_DISH by DishKey, DishSubKey
    std::string LookupPrefecturePath(int areaNum);            // AreaID, empty when no row
    std::string LookupSubAreaPath(int areaNum, int groupNum); // GroupID, empty when no row
    bool ShopRecorded(const std::string& shopId);             // T00_DATA
    // AreaName begins with namePrefix: '%' and '_' match only themselves, ASCII letters in either
    // case, and an empty prefix matches every name. SetPrefecturePath matches the same way.
    bool PrefectureNameExists(const std::string& namePrefix);
    std::string ReadPrefecturePathByNum(int areaNum); // refresh's AreaID lookup

    // --- Changing statements
    void ClearShops(); // DELETE FROM T00_DATA
    void RecordShop(const std::string& shopId);
    void ClearSubAreas(); // DELETE FROM T02_GROUP
    void SetPrefecturePath(const std::string& namePrefix, const std::string& areaId);
    void InsertSubArea(int areaNum, int groupNum, const std::string& name, const std::string& groupId);
    void ClearDishes(); // DELETE FROM T03_DISH
    void InsertDish(int dishKey, int dishSubKey, const std::string& name, const std::string& dishId);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zbg
