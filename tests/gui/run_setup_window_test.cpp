// The window's run set-up against the refusals zbg-harvest meets alike (run_setup_cases.h): one
// "Error" box with the same text, no question, no worker, no request, nothing changed.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "run_setup_cases.h"
#include "run_window_fixture.h"

namespace zbg::test {
namespace {

class WindowSetupRefusals : public RunWindowTest, public ::testing::WithParamInterface<SetupRefusalCase> {};

TEST_P(WindowSetupRefusals, ShowTheTextInAnErrorBox) {
    const SetupRefusalCase& c = GetParam();
    if (c.outputThere) {
        WriteFile(Out(), kOldRows);
    }
    if (c.resume) {
        // The file of the last run, offered at start.
        WriteFile(SettingsPath(),
                  "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n[Config]\r\nLastfile=" + Out() + "\r\n");
    }
    {
        const std::shared_ptr<void> held = c.make(Out());
        const FifoWatchdog watchdog(JournalPath(Out()), std::chrono::seconds(10));
        OpenForRun();
        if (!c.resume) {
            dialogs_.answers = {false};
            TokyoAllGenres();
            Start(Out());
        }
        EXPECT_FALSE(watchdog.Fired()) << "the set-up waited on the journal's path";
    }
    // The lock comes before the question whether to resume: a held file asks nothing. Anything
    // else at the journal's path is first offered for resuming; No starts the run anew.
    std::vector<std::string> kinds;
    if (!c.resume) {
        kinds.push_back("save");
        if (c.message(Out()) != FileInUse(Out())) {
            kinds.push_back("question");
        }
    }
    kinds.push_back("information");
    ASSERT_EQ(Kinds(), kinds);
    EXPECT_EQ(dialogs_.shown.back().text, QString::fromStdString(c.message(Out())));
    EXPECT_EQ(dialogs_.shown.back().caption, U("Error"));
    EXPECT_FALSE(W().Run().WorkerExists());
    EXPECT_EQ(site_.RequestCount(), 0u);
    ExpectIdle(false);
    window_.reset();
    ExpectNothingChanged(c, Out());
}

INSTANTIATE_TEST_SUITE_P(Table, WindowSetupRefusals, ::testing::ValuesIn(SetupRefusalCases()),
                         [](const ::testing::TestParamInfo<SetupRefusalCase>& instance) {
                             return std::string(instance.param.name);
                         });

} // namespace
} // namespace zbg::test
