// A database failure reaches the window's general error box with the database's own text as it is:
// UTF-8, even for a character that has no CP932 form.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_refusal_cases.h"
#include "gui_fixture.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"

namespace zbg::test {
namespace {

TEST_F(RunWindowTest, DatabaseFailureTextReachesTheBoxUnchanged) {
    for (const DatabaseRefusalCase& c : DatabaseRefusalCases()) {
        SCOPED_TRACE(c.name);
        Sql(DatabaseRefusalSql(c));
        dialogs_.shown.clear();
        OpenForRun();
        TokyoSubAreasWithoutDuplicates();
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "exception"}));
        EXPECT_EQ(dialogs_.shown[1].text.toStdString(), kDatabaseRefusal + " (" + c.statement + ")");
        EXPECT_EQ(W().Run().LastEnd().outcome == RunOutcome::Failed, c.runStarts);
        ExpectIdle(c.runStarts);
    }
}

} // namespace
} // namespace zbg::test
