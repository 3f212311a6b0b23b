#pragma once

// Database failures made by a trigger, before a run and in it: the database's own text, UTF-8 with
// characters that have no CP932 form, must reach the user as it is, whichever front end shows it.

#include <string>
#include <vector>

namespace zbg::test {

// The text the trigger gives as the database's own message.
inline const std::string kDatabaseRefusal = "店舗の記録を拒否しました: Café ①";

struct DatabaseRefusalCase {
    const char* name;
    std::string sql;       // makes the failure
    std::string statement; // the statement the message names
    bool runStarts;        // the failure comes once the run has started
};

inline std::vector<DatabaseRefusalCase> DatabaseRefusalCases() {
    return {
        // Emptying the duplicate table before the run.
        {"before the run",
         "INSERT INTO T00_DATA (ShopID) VALUES ('x'); CREATE TRIGGER refuse BEFORE DELETE ON T00_DATA "
         "BEGIN SELECT RAISE(ABORT, '" +
             kDatabaseRefusal + "'); END",
         "DELETE FROM T00_DATA", false},
        // Recording the run's first shop, on the run's worker.
        {"in the run",
         "CREATE TRIGGER refuse BEFORE INSERT ON T00_DATA BEGIN SELECT RAISE(ABORT, '" + kDatabaseRefusal + "'); END",
         "INSERT INTO T00_DATA (ShopID) VALUES (?1)", true},
    };
}

// Clears what an earlier case left before the case's trigger is made.
inline std::string DatabaseRefusalSql(const DatabaseRefusalCase& c) {
    return "DROP TRIGGER IF EXISTS refuse; DELETE FROM T00_DATA; " + c.sql;
}

} // namespace zbg::test
