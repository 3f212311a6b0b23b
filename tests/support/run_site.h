#pragma once

// The site and master lists of the whole-run tests (fixtures in tests/data/run/), shared by the
// crawl tests, zbg-harvest's tests and the window's run tests. tests/data/run/README.md lists the
// criteria of every golden file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "harvest/csv_output.h"
#include "harvest/journal.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg::test {

// Result pages at the search paths the runs build, and the shop pages they list. Every other
// path answers 404, which reads as a search without hits.
inline const std::vector<std::pair<std::string, std::string>>& RunRoutes() {
    static const std::vector<std::pair<std::string, std::string>> routes = {
        {"/SA13/G001/RC0101/", "run/r_13_kushi.html"},
        {"/SA13/G002/", "run/r_13_izakaya.html"},
        {"/SA13/G003/", "run/r_13_sushi.html"},
        {"/SA27/G002/", "run/r_27_izakaya.html"},
        {"/SA27/G003/", "run/r_27_sushi.html"},
        {"/SA13/lst/", "run/r_13_lst.html"},
        {"/SA13/A1301/G001/", "run/r_13_kushi.html"},
        {"/SA13/A1303/G001/", "run/r_1303_yakitori.html"},
        {"/SA13/A1301/lst/", "run/r_1301_lst.html"},
        {"/SA13/A1304/lst/", "run/r_1304_lst.html"},
        {"/SA13/A1303/lst/", "run/r_1303_yakitori.html"},
        // " 焼き 鳥 " trimmed, as UTF-8, form-encoded.
        {"/SA13/lst/fwt%e7%84%bc%e3%81%8d+%e9%b3%a5/", "run/r_13_lst_keyword.html"},
        {"/str1001/", "run/str1001.html"},
        {"/str1002/", "run/str1002.html"},
        {"/str1003/", "run/str1003.html"},
        {"/str1004/", "run/str1004.html"},
        {"/str1005/", "run/str1005.html"},
        {"/str1006/", "run/str1006.html"},
        {"/str1007/", "run/str1007.html"},
        {"/str1008/", "run/str1008.html"},
    };
    return routes;
}

inline void ServeRunSite(TestSite& site) {
    for (const auto& [path, fixture] : RunRoutes()) {
        site.ServeFile(path, fixture);
    }
}

// Answers path with the replies in turn; the last one stands for every later request.
inline void ServeInTurn(TestSite& site, const std::string& path, std::vector<Reply> replies) {
    struct Turns {
        std::mutex mutex;
        std::vector<Reply> replies;
        std::size_t next = 0;
    };
    auto turns = std::make_shared<Turns>();
    turns->replies = std::move(replies);
    site.Handle(path, [turns](const RecordedRequest&) {
        std::lock_guard lock(turns->mutex);
        const Reply reply = turns->replies.at(std::min(turns->next, turns->replies.size() - 1));
        ++turns->next;
        return reply;
    });
}

// The answer of a fixture file with this status and extra headers.
inline Reply FixtureReply(const TestSite& site, const std::string& fixture, int status = 200, HeaderList headers = {}) {
    Reply reply;
    reply.status = status;
    reply.body = site.Fixture(fixture);
    reply.headers = std::move(headers);
    return reply;
}

// The fixture of a run route, by path.
inline std::string RunFixture(const std::string& path) {
    for (const auto& [route, fixture] : RunRoutes()) {
        if (route == path) {
            return fixture;
        }
    }
    throw std::runtime_error("no run route " + path);
}

// A run journal with every line's checksum made right again after an edit, as someone who knows
// the format would: each line ends in a tab and the CRC-32C chained over the lines up to it.
inline std::string RechainJournal(const std::string& journal) {
    std::vector<std::string> lines;
    SplitText(journal, "\n", lines);
    std::string out;
    std::uint32_t chain = 0;
    for (const std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        const std::string text = line.substr(0, line.rfind('\t'));
        chain = Crc32c(text, chain);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", chain);
        out += text + "\t" + hex + "\n";
    }
    return out;
}

// Fills the master tables of a copy of the delivered database from run/masters.sql.
inline void LoadRunMasters(const std::string& dbPath) {
    const std::string sql = ReadFile(TestSite::DefaultDataDir() + "/run/masters.sql");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + dbPath);
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("masters.sql: " + message);
    }
}

// The bytes a run must write: the golden file with "{BASE}" standing for the site's address.
inline std::string GoldenCsv(const std::string& name, const std::string& baseUrl) {
    return ReplaceAll(ReadFile(TestSite::DefaultDataDir() + "/run/" + name), "{BASE}", baseUrl);
}

// The rows of a golden file (header first), each without its CR LF.
inline std::vector<std::string> GoldenRows(const std::string& name, const std::string& baseUrl) {
    std::vector<std::string> rows;
    SplitText(GoldenCsv(name, baseUrl), "\r\n", rows);
    return rows;
}

// The row a shop gets when its page does not exist (404, 410): only the shop ID, the intro and the
// page address of its whole row are kept.
inline std::string RowWithoutPage(const std::string& row) {
    std::string kept;
    std::size_t start = 0;
    for (std::size_t column = 0; start < row.size(); ++column) {
        // A value is quoted; a quote inside it is doubled.
        std::size_t end = start + 1;
        while (end < row.size() && !(row[end] == '"' && (end + 1 == row.size() || row[end + 1] != '"'))) {
            end += row[end] == '"' ? 2 : 1;
        }
        const bool keep = column == kColShopId || column == kColIntro || column == kColDetailUrl;
        kept += keep ? row.substr(start, end + 1 - start) : std::string("\"\"");
        kept += ',';
        start = end + 2;
    }
    return kept;
}

// Another program holds the database file: with "BEGIN EXCLUSIVE" every statement fails as
// locked, with "BEGIN IMMEDIATE" reads go on and every write fails.
class HeldDatabase {
public:
    HeldDatabase(const std::string& path, const char* begin) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
            sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            throw std::runtime_error("cannot hold " + path);
        }
    }
    ~HeldDatabase() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

private:
    sqlite3* db_ = nullptr;
};

// The fetched paths in order, with the shop pages left in.
inline std::vector<std::string> RequestedPaths(const TestSite& site) {
    std::vector<std::string> paths;
    for (const RecordedRequest& request : site.Requests()) {
        paths.push_back(request.path);
    }
    return paths;
}

} // namespace zbg::test
