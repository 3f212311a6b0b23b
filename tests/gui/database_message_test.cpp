// A database failure reaches the window's general error box with the database's own text as it is:
// UTF-8, even for a character that has no CP932 form.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"

namespace zbg::test {
namespace {

// The text a trigger of the test gives as the database's own message.
const std::string kRefusal = "店舗の記録を拒否しました: Café ①";

TEST_F(RunWindowTest, DatabaseFailureTextReachesTheBoxUnchanged) {
    struct Case {
        const char* name;
        std::string sql;       // makes the failure
        std::string statement; // the statement the message names
        bool runStarts;
    };
    const std::vector<Case> cases = {
        // Emptying the duplicate table before the run.
        {"before the run",
         "INSERT INTO T00_DATA (ShopID) VALUES ('x'); CREATE TRIGGER refuse BEFORE DELETE ON T00_DATA "
         "BEGIN SELECT RAISE(ABORT, '" +
             kRefusal + "'); END",
         "DELETE FROM T00_DATA", false},
        // Recording the run's first shop, on the worker's thread.
        {"in the run",
         "CREATE TRIGGER refuse BEFORE INSERT ON T00_DATA BEGIN SELECT RAISE(ABORT, '" + kRefusal + "'); END",
         "INSERT INTO T00_DATA (ShopID) VALUES (?1)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sql("DROP TRIGGER IF EXISTS refuse; DELETE FROM T00_DATA; " + c.sql);
        dialogs_.shown.clear();
        OpenForRun();
        TokyoSubAreasWithoutDuplicates();
        Start(Out());
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "exception"}));
        EXPECT_EQ(dialogs_.shown[1].text.toStdString(), kRefusal + " (" + c.statement + ")");
        EXPECT_EQ(W().Run().LastEnd().outcome == RunOutcome::Failed, c.runStarts);
        ExpectIdle(c.runStarts);
    }
}

} // namespace
} // namespace zbg::test
