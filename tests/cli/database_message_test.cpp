// A database failure reaches zbg-harvest's line with the database's own text as it is: UTF-8, even
// for a character that has no CP932 form.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/text.h"
#include "database_refusal_cases.h"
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

TEST_F(DatabaseMessageTest, DatabaseFailureTextReachesTheLineUnchanged) {
    for (const test::DatabaseRefusalCase& c : test::DatabaseRefusalCases()) {
        SCOPED_TRACE(c.name);
        RawExec(test::DatabaseRefusalSql(c));
        err_.str("");
        EXPECT_EQ(Run({"--out", Out(), "--prefectures", "13", "--genres", "all", "--skip-duplicates"}), kExitUsage);
        EXPECT_EQ(LastMessage(),
                  "zbg-harvest: データベースのエラー: " + test::kDatabaseRefusal + " (" + c.statement + ")")
            << err_.str();
    }
}

} // namespace
} // namespace zbg
