#pragma once

#include <filesystem>
#include <sqlite3.h>
#include <string>

#include <gtest/gtest.h>

#include "common/text.h"
#include "temp_folder.h"

namespace zbg {

inline std::string U8(const char8_t* utf8) {
    return reinterpret_cast<const char*>(utf8);
}

// Runs SQL on a database file through a connection of its own.
inline void ExecSql(const std::string& dbPath, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A temporary program folder holding a copy of the delivered database.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() { std::filesystem::copy_file(ZBG_SEED_DB, DbPath()); }

    const std::string& Folder() const { return folder_.Path(); }
    std::string DbPath() const { return folder_.File("db/zbg_data.db"); }

    // Side access to the file with a connection of its own.
    void RawExec(const std::string& sql) const { ExecSql(DbPath(), sql); }

    // The first column of the first row as UTF-8 text; empty when there is none.
    std::string RawText(const std::string& sql) const {
        sqlite3* db = nullptr;
        std::string value;
        if (sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
                value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return value;
    }

private:
    test::TempFolder folder_;
};

} // namespace zbg
