// A database failure reaches zbg-harvest's line with the database's own text as it is: UTF-8, even
// for a character that has no CP932 form.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/text.h"
#include "run_site.h"
#include "store_fixture.h"

namespace zbg {
namespace {

class DatabaseMessageTest : public StoreTest {
protected:
    DatabaseMessageTest() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
    }

    int Run(std::vector<std::string> args) {
        args.push_back("--base-url");
        args.push_back(site_.BaseUrl());
        return RunHarvestCli(args, env_);
    }
    std::string Out() const { return Folder() + "out"; }
    // The last line written to standard error.
    std::string LastMessage() const {
        std::vector<std::string> lines;
        SplitText(err_.str(), "\n", lines);
        return lines.empty() ? std::string() : lines.back();
    }

    test::TestSite site_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

// The text a trigger of the test gives as the database's own message.
const std::string kRefusal = "店舗の記録を拒否しました: Café ①";

TEST_F(DatabaseMessageTest, DatabaseFailureTextReachesTheLineUnchanged) {
    struct Case {
        const char* name;
        std::string sql;       // makes the failure
        std::string statement; // the statement the message names
    };
    const std::vector<Case> cases = {
        // Emptying the duplicate table before the run.
        {"before the run",
         "INSERT INTO T00_DATA (ShopID) VALUES ('x'); CREATE TRIGGER refuse BEFORE DELETE ON T00_DATA "
         "BEGIN SELECT RAISE(ABORT, '" +
             kRefusal + "'); END",
         "DELETE FROM T00_DATA"},
        // Recording the run's first shop.
        {"in the run",
         "CREATE TRIGGER refuse BEFORE INSERT ON T00_DATA BEGIN SELECT RAISE(ABORT, '" + kRefusal + "'); END",
         "INSERT INTO T00_DATA (ShopID) VALUES (?1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawExec("DROP TRIGGER IF EXISTS refuse; DELETE FROM T00_DATA; " + c.sql);
        err_.str("");
        EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all", "--skip-duplicates"}), kExitUsage);
        EXPECT_EQ(LastMessage(), "zbg-harvest: データベースのエラー: " + kRefusal + " (" + c.statement + ")")
            << err_.str();
    }
}

} // namespace
} // namespace zbg
