#include <gtest/gtest.h>

#include "harvest/run_state.h"
#include "stop_after.h"

namespace zbg {
namespace {

TEST(RunState, StartsEmpty) {
    const WorkerState state;
    EXPECT_EQ(WorkerState::TempPageFile, "db/tmp.dat");
    EXPECT_FALSE(state.CsvFile.is_open());
    EXPECT_EQ(state.HitCount, 0);
    EXPECT_EQ(state.DoneCount, 0);
    EXPECT_FALSE(state.ShopFound);
}

TEST(RunState, StopFlagSetClear) {
    StopFlag flag;
    EXPECT_FALSE(flag.StopRequested());
    flag.RequestStop();
    EXPECT_TRUE(flag.StopRequested());
    flag.Clear();
    EXPECT_FALSE(flag.StopRequested());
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
