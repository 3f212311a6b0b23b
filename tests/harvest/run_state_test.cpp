#include <thread>

#include <gtest/gtest.h>

#include "harvest/run_state.h"
#include "stop_after.h"

namespace zbg {
namespace {

TEST(RunState, StartsEmpty) {
    const RunFields run;
    EXPECT_EQ(run.Worker, nullptr);
    EXPECT_EQ(run.DataWritten.load(), 0);
    EXPECT_FALSE(run.TaskbarAvailable);
    EXPECT_FALSE(run.Running.load());
    EXPECT_TRUE(run.GenreSelection.empty());
    EXPECT_TRUE(run.OutputPath.empty());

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

// The window thread requests the stop and watches Running while a worker polls and writes; run
// under ThreadSanitizer this shows the shared values are race-free.
TEST(RunState, WorkerAndWindowShareRunValues) {
    RunFields run;
    StopFlag stop;
    run.OutputPath = "out.csv"; // set before the worker starts, only read by it
    long polls = 0;
    std::string seenPath;
    std::thread worker([&] {
        run.Running = true;
        run.DataWritten = 0;
        seenPath = run.OutputPath;
        while (!stop.StopRequested()) {
            ++polls;
            run.DataWritten = 1;
            std::this_thread::yield();
        }
        run.Running = false;
    });
    while (run.DataWritten.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(run.DataWritten.load(), 1);
    stop.RequestStop();
    worker.join();
    EXPECT_FALSE(run.Running.load());
    EXPECT_EQ(run.DataWritten.load(), 1);
    EXPECT_GT(polls, 0);
    EXPECT_EQ(seenPath, "out.csv");
}

} // namespace
} // namespace zbg
