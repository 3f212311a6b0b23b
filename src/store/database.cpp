#include "store/database.h"

#include <sqlite3.h>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "common/text.h"

namespace zbg {

namespace {

// A failed statement inside this file; every public member turns it into its Result.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs one public member's work and returns what it gives, or the database's message as an Error.
template <typename Work>
auto Guarded(Work&& work) -> Result<std::invoke_result_t<Work&>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            return Ok();
        } else {
            return work();
        }
    } catch (const DatabaseError& error) {
        return Failure(ErrorKind::Database, error.what());
    }
}

// Opens without SQLITE_OPEN_CREATE: the delivered file must already be there.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE;

// LIKE pattern that matches every text beginning with prefix, and nothing else.
std::string LiteralPrefixPattern(const std::string& prefixUtf8) {
    std::string pattern;
    pattern.reserve(prefixUtf8.size() + 1);
    for (const char c : prefixUtf8) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

} // namespace

struct Database::Impl {
    std::string path;
    int busyTimeoutMs = Database::kDefaultBusyTimeoutMs;
    sqlite3* db = nullptr;
    // The one statement object; finalized before the next statement is prepared.
    sqlite3_stmt* stmt = nullptr;
    const char* sql = nullptr;
    // A transaction of recorded shops is open (not a caller's transaction).
    bool shopBatch = false;
    int batchedShops = 0;
    std::chrono::steady_clock::time_point batchStart;

    ~Impl() {
        Finish();
        if (shopBatch) {
            // A failure here loses only duplicate-check rows of a run that has ended.
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(db);
    }

    // The database's own text and what was being done (UTF-8, as the database and the path give it).
    std::string Message(const char* doing) const {
        std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        message += " (";
        message += doing;
        message += ")";
        return message;
    }

    [[noreturn]] void Fail(const char* doing) const { throw DatabaseError(Message(doing)); }

    void Open() {
        if (db != nullptr) {
            return;
        }
        sqlite3* handle = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &handle, kOpenFlags, nullptr);
        db = handle;
        if (rc != SQLITE_OK) {
            // Keep the message, then drop the half-open handle so the next statement tries again.
            const std::string message = Message(("opening " + path).c_str());
            sqlite3_close_v2(db);
            db = nullptr;
            throw DatabaseError(message);
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, busyTimeoutMs);
    }

    void Finish() {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        sql = nullptr;
    }

    // Sets the statement: the previous one is closed first. Every statement but the shop table's
    // own commits the open batch of shops first.
    void Prepare(const char* text, bool shopStatement = false) {
        Finish();
        Open();
        if (!shopStatement) {
            SaveShops();
        }
        sql = text;
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db, text, -1, &prepared, nullptr) != SQLITE_OK) {
            Fail(text);
        }
        stmt = prepared;
    }

    void Check(int rc) const {
        if (rc != SQLITE_OK) {
            Fail(sql);
        }
    }

    void BindInt(int index, int value) const { Check(sqlite3_bind_int(stmt, index, value)); }

    void BindText(int index, const std::string& utf8) const {
        Check(sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    }

    // The address pieces (shop, prefecture, sub-area and genre paths) are CP932 like the addresses.
    void BindPath(int index, const std::string& cp932) const { BindText(index, ToUtf8(Cp932::FromBytes(cp932))); }

    // Moves to the next row; false at the end.
    bool Step() {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        Fail(sql);
    }

    std::string TextColumn(int column) const {
        const auto* bytes = sqlite3_column_text(stmt, column);
        if (bytes == nullptr) {
            return {};
        }
        const int size = sqlite3_column_bytes(stmt, column);
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    }

    std::string PathColumn(int column) const { return ToCp932(TextColumn(column)).takeBytes(); }

    int IntColumn(int column) const { return sqlite3_column_int(stmt, column); }

    // Execute: run to the end, no result used.
    void Execute() {
        while (Step()) {
        }
        Finish();
    }

    // A list of the first column of every row.
    std::vector<std::string> ReadTextList() {
        std::vector<std::string> values;
        while (Step()) {
            values.push_back(TextColumn(0));
        }
        Finish();
        return values;
    }

    // The address piece in the first column of the first row; empty when there is no row.
    std::string ReadFirstPath() {
        std::string value;
        if (Step()) {
            value = PathColumn(0);
        }
        Finish();
        return value;
    }

    bool ReadFound() {
        const bool found = Step();
        Finish();
        return found;
    }

    // One fixed statement outside the one-statement cycle of the callers.
    void Run(const char* text) {
        Finish();
        Open();
        sql = text;
        if (sqlite3_exec(db, text, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sql = nullptr;
            Fail(text);
        }
        sql = nullptr;
    }

    void SaveShops() {
        if (!shopBatch) {
            return;
        }
        // A failed commit may have ended the transaction already; then there is nothing to keep.
        shopBatch = sqlite3_get_autocommit(db) == 0;
        if (shopBatch) {
            Run("COMMIT");
            shopBatch = false;
        }
    }
};

Database::Database(std::string path) : Database(std::move(path), kDefaultBusyTimeoutMs) {}

Database::Database(std::string path, int busyTimeoutMs) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(path);
    impl_->busyTimeoutMs = busyTimeoutMs;
}

Database::~Database() = default;

const std::string& Database::Path() const {
    return impl_->path;
}

Result<std::vector<std::string>> Database::ReadPrefectureNames() {
    return Guarded([this] {
        impl_->Prepare("SELECT AreaName AS Area FROM T01_AREA ORDER BY AreaNum");
        return impl_->ReadTextList();
    });
}

Result<std::vector<std::string>> Database::ReadSubAreaNames(int areaNum) {
    return Guarded([this, areaNum] {
        impl_->Prepare("SELECT GroupName AS Area FROM T02_GROUP WHERE AreaNum = ?1 ORDER BY GroupNum");
        impl_->BindInt(1, areaNum);
        return impl_->ReadTextList();
    });
}

Result<bool> Database::SubAreasListed() {
    return Guarded([this] {
        impl_->Prepare("SELECT GroupNum FROM T02_GROUP LIMIT 1");
        return impl_->ReadFound();
    });
}

Result<std::vector<DishRow>> Database::ReadDishRows() {
    return Guarded([this] {
        // rowid last: rows that share a key stay in the order they were written.
        impl_->Prepare("SELECT DishKey, DishID, DishName FROM T03_DISH ORDER BY DishKey, DishSubKey, rowid");
        std::vector<DishRow> rows;
        while (impl_->Step()) {
            rows.push_back(DishRow{impl_->IntColumn(0), impl_->PathColumn(1), impl_->TextColumn(2)});
        }
        impl_->Finish();
        return rows;
    });
}

Result<std::string> Database::LookupPrefecturePath(int areaNum) {
    return Guarded([this, areaNum] {
        impl_->Prepare("SELECT AreaID FROM T01_AREA WHERE AreaNum = ?1");
        impl_->BindInt(1, areaNum);
        return impl_->ReadFirstPath();
    });
}

Result<std::string> Database::LookupSubAreaPath(int areaNum, int groupNum) {
    return Guarded([this, areaNum, groupNum] {
        impl_->Prepare("SELECT GroupID AS AreaID FROM T02_GROUP WHERE AreaNum = ?1 AND GroupNum = ?2");
        impl_->BindInt(1, areaNum);
        impl_->BindInt(2, groupNum);
        return impl_->ReadFirstPath();
    });
}

Result<bool> Database::ShopRecorded(const std::string& shopId) {
    return Guarded([this, &shopId] {
        impl_->Prepare("SELECT ID FROM T00_DATA WHERE ShopID = ?1", true);
        impl_->BindPath(1, shopId);
        return impl_->ReadFound();
    });
}

Result<bool> Database::PrefectureNameExists(const std::string& namePrefix) {
    return Guarded([this, &namePrefix] {
        impl_->Prepare("SELECT AreaName FROM T01_AREA WHERE AreaName LIKE ?1 ESCAPE '\\'");
        impl_->BindText(1, LiteralPrefixPattern(namePrefix));
        return impl_->ReadFound();
    });
}

Result<void> Database::ClearShops() {
    return Guarded([this] {
        impl_->Prepare("DELETE FROM T00_DATA");
        impl_->Execute();
    });
}

Result<void> Database::RecordShop(const std::string& shopId) {
    return Guarded([this, &shopId] {
        Impl& impl = *impl_;
        impl.Open();
        if (impl.shopBatch && sqlite3_get_autocommit(impl.db) != 0) {
            impl.shopBatch = false; // a failure rolled the batch back
        }
        if (!impl.shopBatch && sqlite3_get_autocommit(impl.db) != 0) {
            impl.Run("BEGIN");
            impl.shopBatch = true;
            impl.batchedShops = 0;
            impl.batchStart = std::chrono::steady_clock::now();
        }
        impl.Prepare("INSERT INTO T00_DATA (ShopID) VALUES (?1)", true);
        impl.BindPath(1, shopId);
        impl.Execute();
        ++impl.batchedShops;
        if (impl.shopBatch && (impl.batchedShops >= kShopBatchSize ||
                               std::chrono::steady_clock::now() - impl.batchStart >= kShopBatchAge)) {
            impl.SaveShops();
        }
    });
}

Result<void> Database::SaveShops() {
    return Guarded([this] {
        if (impl_->db != nullptr) {
            impl_->SaveShops();
        }
    });
}

Result<void> Database::ClearSubAreas() {
    return Guarded([this] {
        impl_->Prepare("DELETE FROM T02_GROUP");
        impl_->Execute();
    });
}

Result<void> Database::SetPrefecturePath(const std::string& namePrefix, const std::string& areaId) {
    return Guarded([this, &namePrefix, &areaId] {
        impl_->Prepare("UPDATE T01_AREA SET AreaID = ?1 WHERE AreaName LIKE ?2 ESCAPE '\\'");
        impl_->BindPath(1, areaId);
        impl_->BindText(2, LiteralPrefixPattern(namePrefix));
        impl_->Execute();
    });
}

Result<void> Database::InsertSubArea(int areaNum, int groupNum, const std::string& name, const std::string& groupId) {
    return Guarded([this, areaNum, groupNum, &name, &groupId] {
        impl_->Prepare("INSERT INTO T02_GROUP (AreaNum, GroupNum, GroupName, GroupID) VALUES (?1, ?2, ?3, ?4)");
        impl_->BindInt(1, areaNum);
        impl_->BindInt(2, groupNum);
        impl_->BindText(3, name);
        impl_->BindPath(4, groupId);
        impl_->Execute();
    });
}

Result<void> Database::ClearDishes() {
    return Guarded([this] {
        impl_->Prepare("DELETE FROM T03_DISH");
        impl_->Execute();
    });
}

Result<void> Database::InsertDish(int dishKey, int dishSubKey, const std::string& name, const std::string& dishId) {
    return Guarded([this, dishKey, dishSubKey, &name, &dishId] {
        impl_->Prepare("INSERT INTO T03_DISH (DishKey, DishSubKey, DishName, DishID) VALUES (?1, ?2, ?3, ?4)");
        impl_->BindInt(1, dishKey);
        impl_->BindInt(2, dishSubKey);
        impl_->BindText(3, name);
        impl_->BindPath(4, dishId);
        impl_->Execute();
    });
}

Result<void> Database::Begin() {
    return Guarded([this] {
        impl_->Open();
        impl_->SaveShops();
        impl_->Run("BEGIN IMMEDIATE");
    });
}

Result<void> Database::Commit() {
    return Guarded([this] { impl_->Run("COMMIT"); });
}

void Database::Rollback() {
    Impl& impl = *impl_;
    impl.Finish();
    if (impl.db != nullptr && sqlite3_get_autocommit(impl.db) == 0) {
        sqlite3_exec(impl.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    impl.shopBatch = false;
}

Result<Transaction> Transaction::Begin(Database& db) {
    if (Result<void> begun = db.Begin(); !begun) {
        return Failure(begun.error());
    }
    return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
    if (db_ != nullptr) {
        db_->Rollback();
    }
}

Result<void> Transaction::Commit() {
    Result<void> committed = db_->Commit();
    if (committed) {
        db_ = nullptr;
    }
    return committed;
}

} // namespace zbg
