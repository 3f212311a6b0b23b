// A failure no step of the run foresees (here an exception thrown on the worker's thread) ends the
// run once, in order, and reaches the window's general error box with its own text.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "gui_fixture.h"
#include "harvest/journal.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"

namespace zbg::test {
namespace {

// The text of the exception, as the library would give it.
const std::string kThrown = "予期しない失敗 Café ①";

TEST_F(RunWindowTest, ExceptionInTheRunEndsItWithTheGeneralErrorBox) {
    WriteFile(Out(), "kept\r\n");
    OpenForRun();
    TokyoSubAreasWithoutDuplicates();
    int thrown = 0;
    onProbe = [&thrown](RunPoint point, int, Database&) {
        if (point == RunPoint::Started) {
            ++thrown;
            throw std::runtime_error(kThrown);
        }
    };
    Start(Out());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(thrown, 1);
    // One box for the end, the general error display's, with the text as it was thrown.
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"save", "exception"}));
    EXPECT_EQ(dialogs_.shown[1].text.toStdString(), kThrown);
    ASSERT_TRUE(W().Run().LastEnd().error.has_value());
    EXPECT_EQ(W().Run().LastEnd().error->kind, ErrorKind::Unforeseen);
    EXPECT_EQ(W().Run().LastEnd().outcome, RunOutcome::Failed);
    // No page was read: the file is as it was and the journal the run made is gone.
    EXPECT_EQ(site_.RequestCount(), 0U);
    EXPECT_EQ(Csv(), "kept\r\n");
    EXPECT_FALSE(FileExists(JournalPath(Out())));
    ExpectIdle();
}

} // namespace
} // namespace zbg::test
