// A failure no step of the run foresees (here an exception thrown on the worker's thread) ends
// zbg-harvest with one line of its text, no database heading, and status 2.

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/paths.h"
#include "common/text.h"
#include "function_probe.h"
#include "harvest/journal.h"
#include "run_site.h"
#include "store_fixture.h"

namespace zbg {
namespace {

// The text of the exception, as the library would give it.
const std::string kThrown = "予期しない失敗 Café ①";

class UnforeseenFailureTest : public StoreTest {
protected:
    UnforeseenFailureTest() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
        env_.probe = &probe_;
    }

    int Run(std::vector<std::string> args) {
        args.push_back("--base-url");
        args.push_back(site_.BaseUrl());
        return RunHarvestCli(args, env_);
    }

    test::TestSite site_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
    test::FunctionProbe probe_;
};

TEST_F(UnforeseenFailureTest, ExceptionInTheRunEndsItWithOneLineAndStatus2) {
    const std::string out = Folder() + "out.csv";
    int thrown = 0;
    probe_.at = [&thrown](RunPoint point, int) {
        if (point == RunPoint::Started) {
            ++thrown;
            throw std::runtime_error(kThrown);
        }
    };
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new file");
        thrown = 0;
        err_.str("");
        std::filesystem::remove(out);
        if (existing) {
            test::WriteFile(out, "kept\r\n");
        }
        EXPECT_EQ(Run({"--out", out, "--prefectures", "13", "--genres", "all"}), kExitUsage);
        EXPECT_EQ(thrown, 1);
        // The end's one line, and nothing said of it before.
        EXPECT_EQ(err_.str(), "zbg-harvest: " + kThrown + "\n");
        // No page was read: an existing file is as it was, one the set-up made and the journal are gone.
        EXPECT_EQ(site_.RequestCount(), 0U);
        EXPECT_EQ(FileExists(out), existing);
        if (existing) {
            EXPECT_EQ(test::ReadFile(out), "kept\r\n");
        }
        EXPECT_FALSE(FileExists(JournalPath(out)));
    }
}

} // namespace
} // namespace zbg
