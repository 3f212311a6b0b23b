// The run set-up both front ends use: the output's lock, the journal's path and the output file
// checked before a run touches them, on real files of every kind.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "common/messages.h"
#include "harvest/journal.h"
#include "harvest/run_setup.h"
#include "temp_folder.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

const std::string kOldRows = "\"old\",\"rows\",\r\n";

class RunSetupTest : public testing::Test {
public:
    std::string Out() const { return folder_.File("out.csv"); }
    std::string Journal() const { return JournalPath(Out()); }
    std::string Elsewhere() const { return folder_.File("elsewhere.txt"); }
    std::string JournalNotCreated() const { return std::string(messages::kJournalNotCreated) + Journal(); }

protected:
    test::TempFolder folder_;
};

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

struct FreshCase {
    const char* name;
    bool outputThere;                                    // the output holds kOldRows before the set-up
    std::function<void(RunSetupTest&)> prepare;          // what else lies there
    SetupError error;                                    // expected
    std::function<void(const RunSetupTest&)> checkAfter; // beyond the output and the lock
};

class FreshSetups : public RunSetupTest, public testing::WithParamInterface<FreshCase> {};

void PrintTo(const FreshCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(FreshSetups, RefuseBeforeTouchingTheOutputOrTakeTheRun) {
    const FreshCase& c = GetParam();
    if (c.outputThere) {
        WriteFile(Out(), kOldRows);
    }
    if (c.prepare) {
        c.prepare(*this);
    }
    RunSetup setup;
    {
        // A FIFO is never opened: the watchdog frees a set-up that waits on one and fails it.
        const test::FifoWatchdog watchdog(Journal(), std::chrono::seconds(10));
        setup = SetUpFreshRun(Out());
        EXPECT_FALSE(watchdog.Fired()) << "the set-up waited on the journal's path";
    }
    EXPECT_EQ(setup.error, c.error);
    EXPECT_EQ(setup.Ok(), c.error == SetupError::None);
    switch (c.error) {
    case SetupError::None:
        EXPECT_EQ(setup.errorText, "");
        ASSERT_NE(setup.lock, nullptr);
        EXPECT_TRUE(setup.lock->Held());
        EXPECT_TRUE(fs::is_regular_file(OutputLockPath(Out())));
        // Never emptied here: the run does that once it has read its first page.
        EXPECT_EQ(ReadFile(Out()), c.outputThere ? kOldRows : "");
        EXPECT_EQ(setup.outputMadeBySetup, !c.outputThere);
        EXPECT_FALSE(Exists(Journal()));
        break;
    case SetupError::JournalPath:
        EXPECT_EQ(setup.errorText, JournalNotCreated());
        break;
    case SetupError::InUse:
        EXPECT_EQ(setup.errorText, messages::kFileInUse);
        break;
    case SetupError::JournalRefused:
        ADD_FAILURE() << "a fresh run reads no journal";
        break;
    }
    if (!setup.Ok()) {
        EXPECT_EQ(setup.lock, nullptr);
        EXPECT_FALSE(setup.outputMadeBySetup);
        EXPECT_FALSE(Exists(OutputLockPath(Out()))) << "a refused set-up keeps no lock";
        if (c.outputThere) {
            EXPECT_EQ(ReadFile(Out()), kOldRows);
        } else if (c.error == SetupError::JournalPath) {
            EXPECT_FALSE(Exists(Out())) << "the output was made before the journal's path was checked";
        }
    }
    if (c.checkAfter) {
        c.checkAfter(*this);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FreshSetups,
    testing::Values(
        FreshCase{"OutputKeptAsItIs", true, nullptr, SetupError::None, nullptr},
        FreshCase{"MissingOutputMadeEmpty", false, nullptr, SetupError::None, nullptr},
        FreshCase{"EarlierJournalRemoved", true,
                  [](RunSetupTest& fixture) { WriteFile(JournalPath(fixture.Out()), "zbgrun\t1\n"); }, SetupError::None,
                  nullptr},
        FreshCase{"LinkToAFileElsewhere", true,
                  [](RunSetupTest& fixture) {
                      WriteFile(fixture.Elsewhere(), "someone else's file\n");
                      fs::create_symlink(fixture.Elsewhere(), JournalPath(fixture.Out()));
                  },
                  SetupError::JournalPath,
                  [](const RunSetupTest& fixture) {
                      EXPECT_EQ(ReadFile(fixture.Elsewhere()), "someone else's file\n");
                      EXPECT_TRUE(fs::is_symlink(JournalPath(fixture.Out())));
                  }},
        FreshCase{
            "LinkWithAMissingOutput", false,
            [](RunSetupTest& fixture) {
                WriteFile(fixture.Elsewhere(), "someone else's file\n");
                fs::create_symlink(fixture.Elsewhere(), JournalPath(fixture.Out()));
            },
            SetupError::JournalPath,
            [](const RunSetupTest& fixture) { EXPECT_EQ(ReadFile(fixture.Elsewhere()), "someone else's file\n"); }},
        FreshCase{"DanglingLink", true,
                  [](RunSetupTest& fixture) { fs::create_symlink(fixture.Elsewhere(), JournalPath(fixture.Out())); },
                  SetupError::JournalPath,
                  [](const RunSetupTest& fixture) { EXPECT_FALSE(Exists(fixture.Elsewhere())); }},
        FreshCase{"Fifo", true,
                  [](RunSetupTest& fixture) { ASSERT_EQ(::mkfifo(JournalPath(fixture.Out()).c_str(), 0600), 0); },
                  SetupError::JournalPath,
                  [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_fifo(JournalPath(fixture.Out()))); }},
        FreshCase{
            "FolderAtTheJournalPath", true,
            [](RunSetupTest& fixture) { fs::create_directories(JournalPath(fixture.Out()) + "/kept"); },
            SetupError::JournalPath,
            [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_directory(JournalPath(fixture.Out()) + "/kept")); }},
        FreshCase{"FolderWithAMissingOutput", false,
                  [](RunSetupTest& fixture) { fs::create_directory(JournalPath(fixture.Out())); },
                  SetupError::JournalPath, nullptr},
        FreshCase{"OutputIsAFolder", false,
                  [](RunSetupTest& fixture) { fs::create_directories(fixture.Out() + "/kept"); }, SetupError::InUse,
                  [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_directory(fixture.Out() + "/kept")); }},
        FreshCase{"OutputIsAFifo", false,
                  [](RunSetupTest& fixture) { ASSERT_EQ(::mkfifo(fixture.Out().c_str(), 0600), 0); }, SetupError::InUse,
                  [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_fifo(fixture.Out())); }},
        FreshCase{"OutputIsADanglingLink", false,
                  [](RunSetupTest& fixture) { fs::create_symlink(fixture.Elsewhere(), fixture.Out()); },
                  SetupError::InUse, [](const RunSetupTest& fixture) { EXPECT_FALSE(Exists(fixture.Elsewhere())); }}),
    [](const testing::TestParamInfo<FreshCase>& instance) { return std::string(instance.param.name); });

TEST_F(RunSetupTest, OutputInAFolderWithoutWritePermissionIsInUse) {
    const std::string locked = folder_.File("locked");
    fs::create_directory(locked);
    WriteFile(locked + "/out.csv", kOldRows);
    ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
    ASSERT_EQ(::chmod((locked + "/out.csv").c_str(), 0400), 0);
    if (::access(locked.c_str(), W_OK) == 0) {
        ::chmod(locked.c_str(), 0700);
        GTEST_SKIP() << "this user may write into any folder";
    }
    const RunSetup setup = SetUpFreshRun(locked + "/out.csv");
    EXPECT_EQ(setup.error, SetupError::InUse);
    EXPECT_EQ(setup.errorText, messages::kFileInUse);
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(ReadFile(locked + "/out.csv"), kOldRows);
    EXPECT_FALSE(Exists(OutputLockPath(locked + "/out.csv")));
}

TEST_F(RunSetupTest, OutputThatLeadsToADeviceIsWrittenThere) {
    fs::create_symlink("/dev/null", Out());
    const RunSetup setup = SetUpFreshRun(Out());
    EXPECT_TRUE(setup.Ok()) << setup.errorText;
    EXPECT_FALSE(setup.outputMadeBySetup);
    EXPECT_TRUE(fs::is_symlink(Out()));
}

TEST_F(RunSetupTest, LinkAtTheLockPathIsNotFollowed) {
    WriteFile(Out(), kOldRows);
    fs::create_symlink(Elsewhere(), OutputLockPath(Out()));
    const RunSetup setup = SetUpFreshRun(Out());
    EXPECT_EQ(setup.error, SetupError::InUse);
    EXPECT_FALSE(Exists(Elsewhere()));
    EXPECT_TRUE(fs::is_symlink(OutputLockPath(Out())));
    EXPECT_EQ(ReadFile(Out()), kOldRows);
}

TEST_F(RunSetupTest, OutputInAMissingFolderIsInUse) {
    const std::string out = folder_.File("none/out.csv");
    const RunSetup setup = SetUpFreshRun(out);
    EXPECT_EQ(setup.error, SetupError::InUse);
    EXPECT_FALSE(Exists(folder_.File("none")));
}

TEST_F(RunSetupTest, ReadOnlyOutputIsInUseAndItsJournalStays) {
    WriteFile(Out(), kOldRows);
    WriteFile(Journal(), "zbgrun\t1\n");
    ASSERT_EQ(::chmod(Out().c_str(), 0400), 0);
    if (::access(Out().c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user may write any file";
    }
    const RunSetup setup = SetUpFreshRun(Out());
    EXPECT_EQ(setup.error, SetupError::InUse);
    EXPECT_EQ(ReadFile(Journal()), "zbgrun\t1\n");
}

TEST_F(RunSetupTest, OneLockPerOutputUntilItIsReleased) {
    auto first = std::make_unique<OutputLock>(Out());
    ASSERT_TRUE(first->Held());
    EXPECT_TRUE(fs::is_regular_file(OutputLockPath(Out())));
    EXPECT_FALSE(OutputLock(Out()).Held());
    EXPECT_TRUE(OutputLock(folder_.File("other.csv")).Held());
    EXPECT_FALSE(Exists(OutputLockPath(folder_.File("other.csv"))));
    // Still held after the refused try.
    EXPECT_FALSE(OutputLock(Out()).Held());

    first.reset();
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
    const OutputLock again(Out());
    EXPECT_TRUE(again.Held());
}

TEST_F(RunSetupTest, LockFileLeftByAKilledRunServesTheNextRun) {
    WriteFile(OutputLockPath(Out()), "");
    {
        const OutputLock lock(Out());
        EXPECT_TRUE(lock.Held());
    }
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

TEST_F(RunSetupTest, RunsThatComeAndGoNeverHoldOneOutputTogether) {
    // Each release removes the file a waiting run may just have opened: that run must not count
    // the lock it then gets on a file no longer at the path.
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    const auto churn = [&] {
        for (int i = 0; i < 3000; ++i) {
            const OutputLock lock(Out());
            if (lock.Held()) {
                if (holders.fetch_add(1) != 0) {
                    ++overlaps;
                }
                ++taken;
                std::this_thread::yield();
                holders.fetch_sub(1);
            }
        }
    };
    std::thread a(churn);
    std::thread b(churn);
    std::thread c(churn);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 0);
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

TEST_F(RunSetupTest, HeldOutputRefusesBothSetUpsAndChangesNothing) {
    WriteFile(Out(), kOldRows);
    WriteFile(Journal(), "zbgrun\t1\n");
    const OutputLock other(Out());
    ASSERT_TRUE(other.Held());
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume" : "fresh");
        const RunSetup setup = resume ? SetUpResume(Out()) : SetUpFreshRun(Out());
        EXPECT_EQ(setup.error, SetupError::InUse);
        EXPECT_EQ(setup.errorText, messages::kFileInUse);
        EXPECT_EQ(setup.lock, nullptr);
        EXPECT_FALSE(setup.resume.has_value());
        EXPECT_EQ(ReadFile(Out()), kOldRows);
        EXPECT_EQ(ReadFile(Journal()), "zbgrun\t1\n");
        EXPECT_TRUE(fs::is_regular_file(OutputLockPath(Out())));
    }
}

TEST_F(RunSetupTest, LockTakenBeforeTheQuestionCarriesIntoEitherSetUp) {
    WriteFile(Out(), kOldRows);
    auto lock = std::make_unique<OutputLock>(Out());
    ASSERT_TRUE(lock->Held());
    RunSetup setup = SetUpFreshRun(Out(), std::move(lock));
    ASSERT_TRUE(setup.Ok()) << setup.errorText;
    EXPECT_TRUE(setup.lock->Held());
    // A lock that is not held is no lock: the set-up takes none of its own behind it.
    const RunSetup refused = SetUpFreshRun(Out(), std::make_unique<OutputLock>(Out()));
    EXPECT_EQ(refused.error, SetupError::InUse);
    setup.lock.reset();
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

TEST_F(RunSetupTest, ResumeSetUpRefusesWhatTheJournalReaderRefusesAndChangesNothing) {
    WriteFile(Out(), kOldRows);
    const struct {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"no journal", [] {}},
        {"foreign", [this] { WriteFile(Journal(), "[Config]\nBaseUrl=x\n"); }},
        {"folder", [this] { fs::create_directory(Journal()); }},
        {"fifo", [this] { ASSERT_EQ(::mkfifo(Journal().c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Journal());
        c.prepare();
        std::string problem;
        ASSERT_FALSE(LoadJournal(Out(), problem).has_value());
        RunSetup setup;
        {
            const test::FifoWatchdog watchdog(Journal(), std::chrono::seconds(10));
            setup = SetUpResume(Out());
            EXPECT_FALSE(watchdog.Fired());
        }
        EXPECT_EQ(setup.error, SetupError::JournalRefused);
        EXPECT_EQ(setup.errorText, problem);
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(setup.lock, nullptr);
        EXPECT_FALSE(Exists(OutputLockPath(Out())));
        EXPECT_EQ(ReadFile(Out()), kOldRows);
    }
}

TEST_F(RunSetupTest, ResumeSetUpHoldsTheLockWithTheJournalRead) {
    CrawlCriteria criteria;
    criteria.areaBoxIndex = 0;
    criteria.checkedAreas.push_back(AreaEntry{12, "Tokyo"});
    criteria.allGenres = true;
    criteria.nodes.push_back(GenreNode{"/G001/", "Washoku"});
    criteria.genreSelection = {0};
    criteria.outputPath = Out();
    {
        JournalWriter writer;
        ASSERT_TRUE(writer.Create(Out(), criteria, "http://127.0.0.1:1"));
    }
    WriteFile(Out(), "");
    const std::string journal = ReadFile(Journal());

    RunSetup setup = SetUpResume(Out());
    ASSERT_TRUE(setup.Ok()) << setup.errorText;
    ASSERT_TRUE(setup.resume.has_value());
    EXPECT_EQ(setup.resume->baseUrl, "http://127.0.0.1:1");
    EXPECT_FALSE(setup.outputMadeBySetup);
    ASSERT_NE(setup.lock, nullptr);
    EXPECT_FALSE(OutputLock(Out()).Held());
    EXPECT_EQ(ReadFile(Journal()), journal);
    setup.lock.reset();
    EXPECT_TRUE(OutputLock(Out()).Held());
}

} // namespace
} // namespace zbg
