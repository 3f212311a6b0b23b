// The window's run set-up against the refusals zbg-harvest meets alike (run_setup_cases.h): one
// "Error" box with the same text, no worker, no request, nothing changed, not even the shop table
// of a run that skips duplicates.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "common/messages.h"
#include "run_setup_cases.h"
#include "run_window_fixture.h"

namespace zbg::test {
namespace {

class WindowSetupRefusals : public RunWindowTest, public ::testing::WithParamInterface<SetupRefusalCase> {};

TEST_P(WindowSetupRefusals, ShowTheTextInAnErrorBox) {
    const SetupRefusalCase& c = GetParam();
    if (c.output == OutputBefore::OldRows) {
        WriteFile(Out(), kOldRows);
    }
    if (c.resume) {
        // The file of the last run, offered at start.
        WriteFile(SettingsPath(),
                  "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n[Config]\r\nLastfile=" + Out() + "\r\n");
    }
    const std::string database = Folder() + "db/zbg_data.db";
    RecordEarlierShop(database);
    {
        const std::shared_ptr<void> held = c.make(Out());
        const FifoWatchdog journalWatchdog(JournalPath(Out()), std::chrono::seconds(10));
        const FifoWatchdog outputWatchdog(Out(), std::chrono::seconds(10));
        // Resumed at start on Yes; a fresh run declines the earlier run's journal.
        dialogs_.answers = {c.resume};
        OpenForRun();
        if (!c.resume) {
            TokyoAllGenres();
            ClickCheckBox(Find<QCheckBox>(W(), "chkNotrep"));
            ASSERT_TRUE(W().TakeCriteria().skipDuplicates);
            Start(Out());
        }
        EXPECT_FALSE(journalWatchdog.Fired()) << "the set-up waited on the journal's path";
        EXPECT_FALSE(outputWatchdog.Fired()) << "the set-up waited on the output";
    }
    // The lock comes before the question whether to resume: a held file asks nothing.
    std::vector<std::string> kinds;
    if (!c.resume) {
        kinds.push_back("save");
    }
    if (c.asked) {
        kinds.push_back("question");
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
    EXPECT_TRUE(EarlierShopKept(database)) << "the shop table was emptied for a run that never started";
}

INSTANTIATE_TEST_SUITE_P(Table, WindowSetupRefusals, ::testing::ValuesIn(SetupRefusalCases()),
                         [](const ::testing::TestParamInfo<SetupRefusalCase>& instance) {
                             return std::string(instance.param.name);
                         });

// A name the save dialog gives that cannot name the run's file: what is wrong with it, in the
// "Error" box, before any question; nothing made.
struct WindowNameCase {
    const char* name;
    const char* chosen; // in the test's folder
    std::string_view message;
    const char* named; // what the message names, in the test's folder
};

void PrintTo(const WindowNameCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowOutputNames : public RunWindowTest, public ::testing::WithParamInterface<WindowNameCase> {};

TEST_P(WindowOutputNames, ShowWhatIsWrongInAnErrorBox) {
    const WindowNameCase& c = GetParam();
    std::filesystem::create_directory(Folder() + "reports");
    OpenForRun();
    TokyoAllGenres();
    Start(Folder() + c.chosen);
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "information"}));
    EXPECT_EQ(dialogs_.shown.back().text, QString::fromStdString(std::string(c.message) + Folder() + c.named));
    EXPECT_EQ(dialogs_.shown.back().caption, U("Error"));
    EXPECT_FALSE(W().Run().WorkerExists());
    EXPECT_EQ(site_.RequestCount(), 0u);
    ExpectIdle(false);
    EXPECT_TRUE(std::filesystem::is_empty(Folder() + "reports"));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "reports.csv"));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "none"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowOutputNames,
    ::testing::Values(WindowNameCase{"Folder", "reports/", messages::kOutputNamesAFolder, "reports/"},
                      WindowNameCase{"MissingFolder", "none/out.csv", messages::kOutputFolderMissing, "none"}),
    [](const ::testing::TestParamInfo<WindowNameCase>& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace zbg::test
