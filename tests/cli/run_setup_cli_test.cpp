// zbg-harvest's run set-up against the refusals the window meets alike (run_setup_cases.h): the
// window's text on one line, status 2, no request, nothing changed, not even the shop table of a
// run that skips duplicates.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/text.h"
#include "run_setup_cases.h"
#include "run_site.h"
#include "store_fixture.h"

namespace zbg {
namespace {

class CliSetupRefusals : public StoreTest, public ::testing::WithParamInterface<test::SetupRefusalCase> {
protected:
    CliSetupRefusals() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
    }

    std::string Out() const { return Folder() + "out.csv"; }

    test::TestSite site_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

TEST_P(CliSetupRefusals, EndWithStatusTwoAndTheWindowsText) {
    const test::SetupRefusalCase& c = GetParam();
    if (c.output == test::OutputBefore::OldRows) {
        test::WriteFile(Out(), test::kOldRows);
    }
    std::vector<std::string> args = c.resume ? std::vector<std::string>{"--resume", Out()}
                                             : std::vector<std::string>{"--out",    Out(), "--prefectures",    "13",
                                                                        "--genres", "all", "--skip-duplicates"};
    if (!c.siteFromJournal) {
        args.insert(args.end(), {"--base-url", site_.BaseUrl()});
    }
    test::RecordEarlierShop(DbPath());
    int status = -1;
    {
        const std::shared_ptr<void> held = c.make(Out());
        const test::FifoWatchdog journalWatchdog(JournalPath(Out()), std::chrono::seconds(10));
        const test::FifoWatchdog outputWatchdog(Out(), std::chrono::seconds(10));
        status = RunHarvestCli(args, env_);
        EXPECT_FALSE(journalWatchdog.Fired()) << "the set-up waited on the journal's path";
        EXPECT_FALSE(outputWatchdog.Fired()) << "the set-up waited on the output";
    }
    EXPECT_EQ(status, kExitUsage);
    EXPECT_EQ(err_.str(), "zbg-harvest: " + ReplaceAll(c.message(Out()), "\n", "") + "\n");
    EXPECT_EQ(site_.RequestCount(), 0u);
    test::ExpectNothingChanged(c, Out());
    EXPECT_TRUE(test::EarlierShopKept(DbPath())) << "the shop table was emptied for a run that never started";
}

INSTANTIATE_TEST_SUITE_P(Table, CliSetupRefusals, ::testing::ValuesIn(test::SetupRefusalCases()),
                         [](const ::testing::TestParamInfo<test::SetupRefusalCase>& instance) {
                             return std::string(instance.param.name);
                         });

} // namespace
} // namespace zbg
