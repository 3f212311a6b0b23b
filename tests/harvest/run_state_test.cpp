/*
 * Checks the stop signals the run polls: a StopFlag answers false until RequestStop, NeverStop
 * always answers false, and test::StopAfter(n) answers false n times and true after that.
 */
#include <gtest/gtest.h>

#include "common/stop.h"
#include "stop_after.h"

namespace zbg {
namespace {

TEST(RunState, StopFlagSet) {
    StopFlag flag;
    EXPECT_FALSE(flag.StopRequested());
    flag.RequestStop();
    EXPECT_TRUE(flag.StopRequested());
    EXPECT_FALSE(NeverStop().StopRequested());
}

TEST(RunState, StopAfterAnswersFalseThenTrue) {
    const test::StopAfter stop(2);
    EXPECT_FALSE(stop.StopRequested());
    EXPECT_FALSE(stop.StopRequested());
    EXPECT_TRUE(stop.StopRequested());
    EXPECT_TRUE(stop.StopRequested());
}

} // namespace
} // namespace zbg
