// The run set-up both front ends use: the output's lock, the journal's path and the output file
// checked before a run touches them, on real files of every kind.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "common/messages.h"
#include "harvest/journal.h"
#include "harvest/run_setup.h"
#include "journal_load.h"
#include "store/database.h"
#include "temp_folder.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

// The rows an earlier run left in the output. A set-up that refuses, or that takes the run, must
// leave them byte for byte, including the CRLF line end.
const std::string kOldRows = "\"old\",\"rows\",\r\n";

// Each test gets its own temporary folder, which is also the program folder. The constructor makes
// db inside it so that the page file's folder is there before any set-up runs.
class RunSetupTest : public testing::Test {
public:
    RunSetupTest() { fs::create_directories(folder_.File("db")); }

    std::string Out() const { return folder_.File("out.csv"); }
    // The program folder of the run: its page file is db/tmp.dat.
    ProgramFolder Program() const { return ProgramFolder(folder_.Path()); }
    std::string PageFile() const { return Program().RunPageFile(); }
    // Passes no database, so no shop table is emptied. A lock taken earlier can be handed in; with
    // none, the set-up takes its own lock.
    Result<RunSetup> Fresh(const std::string& out, std::unique_ptr<OutputLock> lock = nullptr) const {
        return PrepareFreshRun(out, Program(), nullptr, std::move(lock));
    }
    // Always resumes on Out(). An empty address means the user gave none, so the journal's own
    // site has to be usable.
    Result<RunSetup> Resume(const std::string& siteAddress = {}) const {
        return PrepareResume(Out(), Program(), nullptr, siteAddress);
    }
    // A journal of a run on Out() that was killed before its first page, with the site it used.
    void JournalOfAnUnfinishedRun(const std::string& site) const {
        // One area, all genres, one genre node selected by index 0, and the output path. This is
        // enough for the writer to create a journal beside Out(). The ASSERT in this void helper
        // ends only the helper, not the calling test.
        CrawlCriteria criteria;
        criteria.checkedAreas.push_back(AreaEntry{12, "Tokyo"});
        criteria.allGenres = true;
        criteria.nodes.push_back(GenreNode{"/G001/", "Washoku"});
        criteria.genreSelection = {0};
        criteria.outputPath = Out();
        JournalWriter writer;
        ASSERT_TRUE(writer.Create(Out(), criteria, site));
    }
    std::string Journal() const { return JournalPath(Out()); }
    std::string Elsewhere() const { return folder_.File("elsewhere.txt"); }
    // The refusal text for a journal path the set-up could not take over: the message followed by
    // the journal's full path.
    std::string JournalNotCreated() const { return std::string(messages::kJournalNotCreated) + Journal(); }

protected:
    test::TempFolder folder_;
};

// Uses symlink_status so that a link is looked at and not followed. A dangling link or a FIFO at
// the path still counts as existing. The error_code overload keeps a missing path from throwing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Why a set-up refused, or nothing when it took the run.
std::optional<Error> Refusal(const Result<RunSetup>& setup) {
    if (setup) {
        return std::nullopt;
    }
    return setup.error();
}

// What every set-up returns when the output or its lock is held elsewhere or cannot be written.
Error InUse() {
    return {ErrorKind::InUse, std::string(messages::kFileInUse)};
}

// One row of the fresh set-up table. A row with no error expects the run to be taken; otherwise it
// expects that kind of refusal.
struct FreshCase {
    const char* name;
    bool outputThere;                                    // the output holds kOldRows before the set-up
    std::function<void(RunSetupTest&)> prepare;          // what else lies there
    std::optional<ErrorKind> error;                      // expected; nothing: the run goes ahead
    std::function<void(const RunSetupTest&)> checkAfter; // beyond the output and the lock
    // The refusal's text when it is about the output itself.
    std::optional<std::string_view> outputMessage = std::nullopt;
};

class FreshSetups : public RunSetupTest, public testing::WithParamInterface<FreshCase> {};

// Names the row in gtest's failure output; without this, gtest would print the struct's bytes.
void PrintTo(const FreshCase& c, std::ostream* out) {
    *out << c.name;
}

// Lays out the files, runs one fresh set-up while a FIFO watchdog guards the journal path, then
// checks either the run it took or its refusal and what that refusal left behind.
TEST_P(FreshSetups, RefuseBeforeTouchingTheOutputOrTakeTheRun) {
    const FreshCase& c = GetParam();
    if (c.outputThere) {
        WriteFile(Out(), kOldRows);
    }
    if (c.prepare) {
        c.prepare(*this);
    }
    // Read after prepare, because prepare can put a folder or a FIFO at Out(). The check that a
    // refused set-up removed its own output applies only when nothing was there before.
    const bool outputBefore = Exists(Out());
    std::optional<Result<RunSetup>> setup;
    {
        // A FIFO is never opened: the watchdog frees a set-up that waits on one and fails it.
        const test::FifoWatchdog watchdog(Journal(), std::chrono::seconds(10));
        setup.emplace(Fresh(Out()));
        EXPECT_FALSE(watchdog.Fired()) << "the set-up waited on the journal's path";
    }
    if (!c.error) {
        ASSERT_TRUE(*setup) << setup->error().text;
        const RunSetup& taken = setup->value();
        ASSERT_NE(taken.lock, nullptr);
        EXPECT_TRUE(taken.lock->Held());
        EXPECT_TRUE(fs::is_regular_file(OutputLockPath(Out())));
        // Never emptied here: the run does that once it has read its first page.
        EXPECT_EQ(ReadFile(Out()), c.outputThere ? kOldRows : "");
        // The flag is true exactly when the set-up made the missing output. For
        // MissingOutputMadeEmpty the output reads "" and the flag is true; for OutputKeptAsItIs it
        // stays false.
        EXPECT_EQ(taken.outputMadeBySetup, !c.outputThere);
        EXPECT_FALSE(taken.resume.has_value());
        // An earlier journal is gone, and the set-up writes no new one.
        EXPECT_FALSE(Exists(Journal()));
    } else {
        ASSERT_FALSE(*setup) << "the run went ahead";
        const Error& error = setup->error();
        EXPECT_EQ(error.kind, *c.error);
        switch (*c.error) {
        case ErrorKind::LocalFile:
            // The expected text depends on the row. A row about the output expects its message
            // plus Out(). If something sits at the page file path (the PageFileUnusable rows), it
            // expects the page file fault. Otherwise, for a link, FIFO or folder at the journal
            // path, it expects the journal-not-created text plus the journal path.
            EXPECT_EQ(error.text, c.outputMessage      ? std::string(*c.outputMessage) + Out()
                                  : Exists(PageFile()) ? std::string(messages::kPageFileFault)
                                                       : JournalNotCreated());
            break;
        case ErrorKind::InUse:
            EXPECT_EQ(error.text, messages::kFileInUse);
            break;
        default:
            ADD_FAILURE() << "a fresh run refuses only for its files";
        }
        // The lock file is gone whether the set-up took no lock or took one and released it on the
        // way out.
        EXPECT_FALSE(Exists(OutputLockPath(Out()))) << "a refused set-up keeps no lock";
        if (c.outputThere) {
            EXPECT_EQ(ReadFile(Out()), kOldRows);
        } else if (!outputBefore) {
            EXPECT_FALSE(Exists(Out())) << "a refused set-up left the output it made";
        }
    }
    if (c.checkAfter) {
        c.checkAfter(*this);
    }
}

// Each row's test is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Table, FreshSetups,
    testing::Values(
        FreshCase{"OutputKeptAsItIs", true, nullptr, std::nullopt, nullptr},
        FreshCase{"MissingOutputMadeEmpty", false, nullptr, std::nullopt, nullptr},
        FreshCase{"EarlierJournalRemoved", true,
                  [](RunSetupTest& fixture) { WriteFile(JournalPath(fixture.Out()), "zbgrun\t1\n"); }, std::nullopt,
                  nullptr},
        FreshCase{
            "EarlierWorkingFileRemoved", true,
            [](RunSetupTest& fixture) {
                WriteFile(JournalPath(fixture.Out()), "zbgrun\t1\n");
                WriteFile(RowsFilePath(fixture.Out(), OutputKind::Xlsx), kOldRows);
            },
            std::nullopt,
            [](const RunSetupTest& fixture) { EXPECT_FALSE(Exists(RowsFilePath(fixture.Out(), OutputKind::Xlsx))); }},
        FreshCase{"LinkToAFileElsewhere", true,
                  [](RunSetupTest& fixture) {
                      WriteFile(fixture.Elsewhere(), "someone else's file\n");
                      fs::create_symlink(fixture.Elsewhere(), JournalPath(fixture.Out()));
                  },
                  ErrorKind::LocalFile,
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
            ErrorKind::LocalFile,
            [](const RunSetupTest& fixture) { EXPECT_EQ(ReadFile(fixture.Elsewhere()), "someone else's file\n"); }},
        FreshCase{"DanglingLink", true,
                  [](RunSetupTest& fixture) { fs::create_symlink(fixture.Elsewhere(), JournalPath(fixture.Out())); },
                  ErrorKind::LocalFile, [](const RunSetupTest& fixture) { EXPECT_FALSE(Exists(fixture.Elsewhere())); }},
        FreshCase{"Fifo", true,
                  [](RunSetupTest& fixture) { ASSERT_EQ(::mkfifo(JournalPath(fixture.Out()).c_str(), 0600), 0); },
                  ErrorKind::LocalFile,
                  [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_fifo(JournalPath(fixture.Out()))); }},
        FreshCase{
            "FolderAtTheJournalPath", true,
            [](RunSetupTest& fixture) { fs::create_directories(JournalPath(fixture.Out()) + "/kept"); },
            ErrorKind::LocalFile,
            [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_directory(JournalPath(fixture.Out()) + "/kept")); }},
        FreshCase{"FolderWithAMissingOutput", false,
                  [](RunSetupTest& fixture) { fs::create_directory(JournalPath(fixture.Out())); }, ErrorKind::LocalFile,
                  nullptr},
        // A page file that cannot be written comes after the output's check and before anything
        // changes: the earlier journal stays, the output made for the run goes.
        FreshCase{"PageFileUnusable", true,
                  [](RunSetupTest& fixture) {
                      WriteFile(JournalPath(fixture.Out()), "zbgrun\t1\n");
                      fs::create_directories(fixture.PageFile() + "/kept");
                  },
                  ErrorKind::LocalFile,
                  [](const RunSetupTest& fixture) {
                      EXPECT_EQ(ReadFile(JournalPath(fixture.Out())), "zbgrun\t1\n");
                      EXPECT_TRUE(fs::is_directory(fixture.PageFile() + "/kept"));
                  }},
        FreshCase{"PageFileUnusableWithAMissingOutput", false,
                  [](RunSetupTest& fixture) { fs::create_directories(fixture.PageFile() + "/kept"); },
                  ErrorKind::LocalFile, nullptr},
        FreshCase{"OutputIsAFolder", false,
                  [](RunSetupTest& fixture) { fs::create_directories(fixture.Out() + "/kept"); }, ErrorKind::LocalFile,
                  [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_directory(fixture.Out() + "/kept")); },
                  messages::kOutputNamesAFolder},
        FreshCase{"OutputIsAFifo", false,
                  [](RunSetupTest& fixture) { ASSERT_EQ(::mkfifo(fixture.Out().c_str(), 0600), 0); },
                  ErrorKind::LocalFile, [](const RunSetupTest& fixture) { EXPECT_TRUE(fs::is_fifo(fixture.Out())); },
                  messages::kOutputNotAFile},
        // Refused before the lock: the run's files beside the output are never made.
        FreshCase{"OutputWithASecondName", true,
                  [](RunSetupTest& fixture) { fs::create_hard_link(fixture.Out(), fixture.Elsewhere()); },
                  ErrorKind::LocalFile,
                  [](const RunSetupTest& fixture) {
                      EXPECT_EQ(fs::hard_link_count(fixture.Out()), 2u);
                      EXPECT_FALSE(Exists(JournalPath(fixture.Out())));
                  },
                  messages::kOutputHardLinked}),
    [](const testing::TestParamInfo<FreshCase>& instance) { return std::string(instance.param.name); });

// With the folder at 0500, the set-up must refuse and name the folder, not the file. A user who
// may write anyway, such as root, cannot show this, so the test is skipped. Permissions are
// restored on both paths so the folder is writable again.
TEST_F(RunSetupTest, OutputInAFolderWithoutWritePermissionIsRefusedForItsFolder) {
    const std::string locked = folder_.File("locked");
    fs::create_directory(locked);
    WriteFile(locked + "/out.csv", kOldRows);
    ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
    ASSERT_EQ(::chmod((locked + "/out.csv").c_str(), 0400), 0);
    if (::access(locked.c_str(), W_OK) == 0) {
        ::chmod(locked.c_str(), 0700);
        GTEST_SKIP() << "this user may write into any folder";
    }
    EXPECT_EQ(Refusal(Fresh(locked + "/out.csv")),
              (Error{ErrorKind::LocalFile, std::string(messages::kOutputFolderNotWritable) + locked}));
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(ReadFile(locked + "/out.csv"), kOldRows);
    EXPECT_FALSE(Exists(OutputLockPath(locked + "/out.csv")));
}

// The refusal names where the link leads, /dev/null, rather than Out(). No lock file is made
// beside that target.
TEST_F(RunSetupTest, OutputThatLeadsToADeviceIsRefused) {
    fs::create_symlink("/dev/null", Out());
    EXPECT_EQ(Refusal(Fresh(Out())),
              (Error{ErrorKind::LocalFile, std::string(messages::kOutputNotAFile) + "/dev/null"}));
    EXPECT_TRUE(fs::is_symlink(Out()));
    EXPECT_FALSE(Exists(OutputLockPath("/dev/null")));
}

// A link at the lock path, even a dangling one, counts as a held lock. Taking the lock must not
// create the link's target or replace the link.
TEST_F(RunSetupTest, LinkAtTheLockPathIsNotFollowed) {
    WriteFile(Out(), kOldRows);
    fs::create_symlink(Elsewhere(), OutputLockPath(Out()));
    EXPECT_EQ(Refusal(Fresh(Out())), InUse());
    EXPECT_FALSE(Exists(Elsewhere()));
    EXPECT_TRUE(fs::is_symlink(OutputLockPath(Out())));
    EXPECT_EQ(ReadFile(Out()), kOldRows);
}

// The folder is reported as missing and is not created.
TEST_F(RunSetupTest, OutputInAMissingFolderIsRefusedForItsFolder) {
    const std::string out = folder_.File("none/out.csv");
    EXPECT_EQ(Refusal(Fresh(out)),
              (Error{ErrorKind::LocalFile, std::string(messages::kOutputFolderMissing) + folder_.File("none")}));
    EXPECT_FALSE(Exists(folder_.File("none")));
}

// A read-only output is reported as in use, and the refusal comes before the earlier journal is
// removed.
TEST_F(RunSetupTest, ReadOnlyOutputIsInUseAndItsJournalStays) {
    WriteFile(Out(), kOldRows);
    WriteFile(Journal(), "zbgrun\t1\n");
    ASSERT_EQ(::chmod(Out().c_str(), 0400), 0);
    if (::access(Out().c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user may write any file";
    }
    EXPECT_EQ(Refusal(Fresh(Out())), InUse());
    EXPECT_EQ(ReadFile(Journal()), "zbgrun\t1\n");
}

// Locks are per output path. The temporary lock on other.csv is released at the end of its full
// expression, so its lock file is already gone on the next line. A lock that is not held removes
// no file, so the first lock's file survives the refused tries.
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

// An empty lock file that no one holds is taken over, and it is removed when the lock is released.
TEST_F(RunSetupTest, LockFileLeftByAKilledRunServesTheNextRun) {
    WriteFile(OutputLockPath(Out()), "");
    {
        const OutputLock lock(Out());
        EXPECT_TRUE(lock.Held());
    }
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

// Three threads take and release the same output's lock 3000 times each. A holder that finds the
// counter already above zero counts an overlap, which must stay 0. At least one take must succeed,
// and no lock file may be left at the end.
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

// Another holder's lock refuses both kinds of set-up. Neither one touches the output, the journal
// or the other holder's lock file.
TEST_F(RunSetupTest, HeldOutputRefusesBothSetUpsAndChangesNothing) {
    WriteFile(Out(), kOldRows);
    WriteFile(Journal(), "zbgrun\t1\n");
    const OutputLock other(Out());
    ASSERT_TRUE(other.Held());
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume" : "fresh");
        EXPECT_EQ(Refusal(resume ? Resume() : Fresh(Out())), InUse());
        EXPECT_EQ(ReadFile(Out()), kOldRows);
        EXPECT_EQ(ReadFile(Journal()), "zbgrun\t1\n");
        EXPECT_TRUE(fs::is_regular_file(OutputLockPath(Out())));
    }
}

// A held lock handed in becomes the set-up's lock. A second lock on the same output is not held
// while the first is carried by setup, so handing that one in is refused as in use. Resetting
// setup's lock removes the lock file.
TEST_F(RunSetupTest, LockTakenBeforeTheQuestionCarriesIntoEitherSetUp) {
    WriteFile(Out(), kOldRows);
    auto lock = std::make_unique<OutputLock>(Out());
    ASSERT_TRUE(lock->Held());
    Result<RunSetup> setup = Fresh(Out(), std::move(lock));
    ASSERT_TRUE(setup);
    EXPECT_TRUE(setup->lock->Held());
    // A lock that is not held is no lock: the set-up takes none of its own behind it.
    EXPECT_EQ(Refusal(Fresh(Out(), std::make_unique<OutputLock>(Out()))), InUse());
    setup->lock.reset();
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

// For each journal fault, the test helper's JournalRefusal text is what the journal reader
// reports. The resume set-up must return exactly that text as JournalRefused, without waiting on a
// FIFO, taking a lock or changing the output.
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
        // remove_all clears a folder left by the earlier case, as well as a file or FIFO.
        fs::remove_all(Journal());
        c.prepare();
        const std::string problem = test::JournalRefusal(Out());
        std::optional<Error> refusal;
        {
            const test::FifoWatchdog watchdog(Journal(), std::chrono::seconds(10));
            refusal = Refusal(Resume());
            EXPECT_FALSE(watchdog.Fired());
        }
        EXPECT_EQ(refusal, (Error{ErrorKind::JournalRefused, problem}));
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(Exists(OutputLockPath(Out())));
        EXPECT_EQ(ReadFile(Out()), kOldRows);
    }
}

// A copy of the seed database holds one recorded shop. A set-up refused by the page file check
// must keep the table and the journal, and must remove the output it made. Once the page file path
// is cleared, the same set-up empties the table and removes the journal.
TEST_F(RunSetupTest, ShopTableEmptiedOnlyForARunThatGoesAhead) {
    const std::string path = folder_.File("db/zbg_data.db");
    fs::copy_file(ZBG_SEED_DB, path);
    Database db(path);
    ASSERT_TRUE(db.RecordShop("earlier"));
    ASSERT_TRUE(db.SaveShops());
    WriteFile(Journal(), "zbgrun\t1\n");
    const auto earlierKept = [&db] {
        const Result<bool> kept = db.ShopRecorded("earlier");
        EXPECT_TRUE(kept) << kept.error().text;
        return kept && *kept;
    };

    // Refused by the page file, the last check: the table and the earlier journal stay.
    fs::create_directories(PageFile() + "/kept");
    EXPECT_EQ(Refusal(PrepareFreshRun(Out(), Program(), &db)),
              (Error{ErrorKind::LocalFile, std::string(messages::kPageFileFault)}));
    EXPECT_TRUE(earlierKept());
    EXPECT_EQ(ReadFile(Journal()), "zbgrun\t1\n");
    EXPECT_FALSE(Exists(Out())) << "the output made for the refused run was left";

    fs::remove_all(PageFile());
    Result<RunSetup> setup = PrepareFreshRun(Out(), Program(), &db);
    ASSERT_TRUE(setup) << setup.error().text;
    EXPECT_FALSE(earlierKept());
    EXPECT_FALSE(Exists(Journal()));
}

// An empty file opens as a database with no tables. Emptying its shops fails, so the set-up is
// refused as Database and leaves the journal, output and lock as they were.
TEST_F(RunSetupTest, DatabaseThatCannotEmptyItsShopsRefusesAndChangesNothing) {
    // A file with no tables: the statement fails.
    const std::string path = folder_.File("db/empty.db");
    WriteFile(path, "");
    Database db(path);
    WriteFile(Journal(), "zbgrun\t1\n");
    const Result<RunSetup> setup = PrepareFreshRun(Out(), Program(), &db);
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().kind, ErrorKind::Database);
    EXPECT_NE(setup.error().text, "");
    EXPECT_EQ(ReadFile(Journal()), "zbgrun\t1\n");
    EXPECT_FALSE(Exists(Out())) << "the output made for the refused run was left";
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

// A resume set-up reads the journal's site into resume->baseUrl and keeps the lock until it is
// reset. While it holds the lock, no other lock on Out() can be taken. It does not rewrite the
// journal.
TEST_F(RunSetupTest, ResumeSetUpHoldsTheLockWithTheJournalRead) {
    JournalOfAnUnfinishedRun("http://127.0.0.1:1");
    WriteFile(Out(), "");
    const std::string journal = ReadFile(Journal());

    Result<RunSetup> setup = Resume();
    ASSERT_TRUE(setup) << setup.error().text;
    ASSERT_TRUE(setup->resume.has_value());
    EXPECT_EQ(setup->resume->baseUrl, "http://127.0.0.1:1");
    EXPECT_FALSE(setup->outputMadeBySetup);
    ASSERT_NE(setup->lock, nullptr);
    EXPECT_FALSE(OutputLock(Out()).Held());
    EXPECT_EQ(ReadFile(Journal()), journal);
    setup->lock.reset();
    EXPECT_TRUE(OutputLock(Out()).Held());
}

// Case by case: a journal site with a trailing slash is taken without it; a user's address is
// taken over the journal's; an ftp journal site is refused unless the user gives an address. Every
// case leaves the journal unchanged and no lock file behind.
TEST_F(RunSetupTest, ResumeTakesTheUsersAddressOrAJournalAddressTheSettingWouldTake) {
    WriteFile(Out(), "");
    const struct {
        const char* journalSite;
        std::string userSite;
        std::optional<std::string> siteTaken; // nothing: refused
    } cases[] = {
        {"http://127.0.0.1:1/", "", "http://127.0.0.1:1"},
        {"http://127.0.0.1:1", "https://www.example.jp", "https://www.example.jp"},
        {"ftp://127.0.0.1:1", "", std::nullopt},
        {"ftp://127.0.0.1:1", "http://127.0.0.1:2", "http://127.0.0.1:2"},
    };
    for (const auto& c : cases) {
        // The parentheses build a std::string first, so that the const char* journal site can be
        // joined to it with +.
        SCOPED_TRACE(c.journalSite + (" " + c.userSite));
        fs::remove(Journal());
        JournalOfAnUnfinishedRun(c.journalSite);
        const std::string journal = ReadFile(Journal());
        const Result<RunSetup> setup = Resume(c.userSite);
        if (c.siteTaken) {
            ASSERT_TRUE(setup) << setup.error().text;
            EXPECT_EQ(setup->resume->baseUrl, *c.siteTaken);
        } else {
            EXPECT_EQ(Refusal(setup),
                      (Error{ErrorKind::JournalRefused, std::string(messages::kJournalSiteRefused) + Journal()}));
        }
        EXPECT_EQ(ReadFile(Journal()), journal);
    }
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

// A folder at the page file path refuses a resume too. The journal, the folder and the lock path
// are all left as they were.
TEST_F(RunSetupTest, ResumeRefusesAnUnusablePageFileAndChangesNothing) {
    JournalOfAnUnfinishedRun("http://127.0.0.1:1");
    WriteFile(Out(), "");
    const std::string journal = ReadFile(Journal());
    fs::create_directories(PageFile() + "/kept");
    EXPECT_EQ(Refusal(Resume()), (Error{ErrorKind::LocalFile, std::string(messages::kPageFileFault)}));
    EXPECT_EQ(ReadFile(Journal()), journal);
    EXPECT_TRUE(fs::is_directory(PageFile() + "/kept"));
    EXPECT_FALSE(Exists(OutputLockPath(Out())));
}

} // namespace
} // namespace zbg
