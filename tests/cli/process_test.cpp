// The zbg-harvest executable as a user starts it: exit statuses of a real process, with the real
// pauses, and Ctrl-C / SIGTERM in the middle of a run.

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli_support.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"
#include "harvest/csv_output.h"
#include "harvest/journal.h"
#include "harvest/run_setup.h"
#include "run_site.h"
#include "store_fixture.h"
#include "temp_folder.h"

extern char** environ;

namespace zbg {
namespace {

using test::ReadFile;

// One run of the executable with its standard error in a file; killed if it outlives the limit.
class Process {
public:
    // fileSizeBlocks > 0: the process may write no file beyond that many 512-byte blocks, and a
    // write beyond it fails instead of raising SIGXFSZ, as on a full disk.
    explicit Process(const std::vector<std::string>& args, const std::string& errFile, int fileSizeBlocks = 0) {
        std::vector<std::string> argv = {std::string(ZBG_PROGRAM_DIR) + "/zbg-harvest"};
        if (fileSizeBlocks > 0) {
            // The shell sets the limit and the ignored signal for the program it then becomes.
            argv.insert(argv.begin(),
                        {"/bin/sh", "-c",
                         "trap '' XFSZ && ulimit -f " + std::to_string(fileSizeBlocks) + " && exec \"$@\"", "sh"});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& arg : argv) {
            raw.push_back(arg.data());
        }
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        spawned_ = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        pid_.store(pid);
    }

    pid_t Pid() const { return pid_.load(); }

    // The exit status, or -1 when it did not exit normally within the limit.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        if (!spawned_) {
            return -1;
        }
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(Pid(), &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(Pid(), SIGKILL);
                waitpid(Pid(), &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool spawned_ = false;
    std::atomic<pid_t> pid_{0};
};

class ProcessTest : public StoreTest {
protected:
    ProcessTest() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
    }

    std::vector<std::string> Harvest(std::vector<std::string> criteria) const {
        std::vector<std::string> args = {"--folder", Folder(), "--out", Folder() + "out"};
        args.insert(args.end(), criteria.begin(), criteria.end());
        return args;
    }

    std::string ErrFile() const { return Folder() + "stderr.txt"; }
    std::string Csv() const { return ReadFile(Folder() + "out.csv"); }

    test::TestSite site_;
};

struct StatusCase {
    const char* name;
    std::vector<std::string> criteria;
    bool reachable;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

class ExitStatuses : public ProcessTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatuses, OfTheProcess) {
    const test::RefusingPort gone;
    const std::string base = GetParam().reachable ? site_.BaseUrl() : gone.BaseUrl();
    std::vector<std::string> args = Harvest(GetParam().criteria);
    args.push_back("--base-url=" + base);
    Process process(args, ErrFile());
    EXPECT_EQ(process.Wait(), GetParam().status) << ReadFile(ErrFile());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatuses,
    ::testing::Values(StatusCase{"rows_written", {"--prefectures", "13", "--genres", "all"}, true, 0},
                      StatusCase{"no_data", {"--prefectures", "1", "--genres", "all"}, true, 1},
                      StatusCase{"usage", {"--prefectures", "1", "--genres", "all", "--bogus"}, true, 2},
                      StatusCase{"unreachable", {"--prefectures", "13", "--genres", "all"}, false, 3}),
    [](const ::testing::TestParamInfo<StatusCase>& instance) { return std::string(instance.param.name); });

class StopSignals : public ProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignals, EndTheRunWhileAPageIsOnItsWay) {
    // The signal arrives while the first shop page is on its way, and that page never comes: the
    // worker sees the signal itself and abandons the page.
    std::atomic<pid_t> target{0};
    std::atomic<int> sent{0};
    const int signal = GetParam();
    site_.Handle("/str1001/", [&target, &sent, signal](const test::RecordedRequest&) {
        while (target.load() == 0) {
            std::this_thread::yield();
        }
        kill(target.load(), signal);
        test::Reply reply;
        reply.fault = test::Fault::Stall;
        reply.stallFor = std::chrono::seconds(120);
        ++sent;
        return reply;
    });
    std::vector<std::string> args = Harvest({"--prefectures", "13", "--genres", "all"});
    args.push_back("--base-url=" + site_.BaseUrl());
    Process process(args, ErrFile());
    target = process.Pid();
    EXPECT_EQ(process.Wait(), 4) << ReadFile(ErrFile());
    EXPECT_EQ(sent.load(), 1);

    // The header of the run's first page, no row of the page abandoned.
    const std::vector<std::string> rows = test::CsvLines(Csv());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], CsvHeader().bytes());
    EXPECT_EQ(test::RequestedPaths(site_), (std::vector<std::string>{"/SA13/lst/", "/str1001/"}));
    EXPECT_NE(ReadFile(ErrFile()).find("取得処理を中断しました。"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& instance) {
                             return std::string(instance.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST_F(ProcessTest, KilledAtRandomMomentsResumesToTheUninterruptedBytes) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The whole run takes about five seconds of pauses.
    std::uniform_int_distribution<int> delayMs(200, 2000);
    std::vector<std::string> fresh = Harvest({"--prefectures", "13,27", "--genres", "1,3,5"});
    fresh.push_back("--base-url=" + site_.BaseUrl());
    const std::vector<std::string> resume = {"--folder", Folder(), "--resume", Folder() + "out"};
    const std::string journal = Folder() + "out.csv.zbgrun";
    int kills = 0;
    int status = -1;
    for (int session = 0; session < 8 && status != 0; ++session) {
        // A kill before the journal's criteria were whole leaves nothing to resume (none, or one
        // refused with status 2): the run starts again.
        const bool resumable = session > 0 && status != 2 && FileExists(journal);
        Process process(resumable ? resume : fresh, ErrFile());
        if (kills < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
            kill(process.Pid(), SIGKILL);
        }
        status = process.Wait();
        kills += status == -1 ? 1 : 0;
    }
    EXPECT_EQ(status, 0) << ReadFile(ErrFile());
    EXPECT_GE(kills, 1);
    EXPECT_EQ(Csv(), test::GoldenCsv("two_areas_three_genres.csv", site_.BaseUrl()));
    EXPECT_FALSE(FileExists(journal));
}

TEST_F(ProcessTest, FullDiskEndsTheRunWithWholeRowsAndStatusTwo) {
    // The second shop's page is larger than what the disk still takes.
    site_.ServeBody("/str1007/", site_.Fixture("run/str1007.html") + std::string(256 * 1024, ' ') + "\n");
    std::vector<std::string> args = Harvest({"--prefectures", "13", "--genres", "all"});
    args.push_back("--base-url=" + site_.BaseUrl());
    Process process(args, ErrFile(), 32);
    EXPECT_EQ(process.Wait(), 2) << ReadFile(ErrFile());
    // The line of the search in hand, then the message.
    EXPECT_EQ(
        ReadFile(ErrFile()),
        "[1/1] 東京都 - 全料理ジャンル : 1/2件\n"
        "zbg-harvest: 作業ファイルに書き込めませんでした。ディスクの空き容量と書き込み権限を確認してください。\n");
    const std::vector<std::string> golden = test::CsvLines(test::GoldenCsv("all_genres.csv", site_.BaseUrl()));
    EXPECT_EQ(test::CsvLines(Csv()), (std::vector<std::string>{golden.at(0), golden.at(1)}));
    EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
}

class StalledSite : public ProcessTest, public ::testing::WithParamInterface<test::Fault> {};

TEST_P(StalledSite, InterruptEndsTheRunWithoutWaitingForIt) {
    // The second shop's page stalls (or trickles) far beyond the bound of Wait; Ctrl-C comes as it stalls.
    std::atomic<pid_t> target{0};
    const std::string page = site_.Fixture("run/str1007.html");
    const test::Fault fault = GetParam();
    site_.Handle("/str1007/", [page, &target, fault](const test::RecordedRequest&) {
        while (target.load() == 0) {
            std::this_thread::yield();
        }
        kill(target.load(), SIGINT);
        test::Reply reply;
        reply.body = page;
        reply.fault = fault;
        reply.claimedLength = page.size() + 100;
        reply.stallFor = std::chrono::seconds(120);
        return reply;
    });
    std::vector<std::string> args = Harvest({"--prefectures", "13", "--genres", "all"});
    args.push_back("--base-url=" + site_.BaseUrl());
    Process process(args, ErrFile());
    target = process.Pid();
    EXPECT_EQ(process.Wait(std::chrono::seconds(20)), 4) << ReadFile(ErrFile());

    // The shop in hand gets no row: its page never came whole.
    const std::vector<std::string> golden = test::CsvLines(test::GoldenCsv("all_genres.csv", site_.BaseUrl()));
    EXPECT_EQ(test::CsvLines(Csv()), (std::vector<std::string>{golden.at(0), golden.at(1)}));
    EXPECT_FALSE(FileExists(Folder() + "db/tmp.dat"));
}

INSTANTIATE_TEST_SUITE_P(Faults, StalledSite,
                         ::testing::Values(test::Fault::Stall, test::Fault::StallInBody, test::Fault::Trickle),
                         [](const ::testing::TestParamInfo<test::Fault>& instance) {
                             switch (instance.param) {
                             case test::Fault::Stall:
                                 return std::string("BeforeTheAnswer");
                             case test::Fault::StallInBody:
                                 return std::string("InTheBody");
                             default:
                                 return std::string("Trickling");
                             }
                         });

TEST_F(ProcessTest, SecondRunThroughALinkOfARunningRunsFileChangesNothing) {
    // The first run waits at its second shop until the second run has ended.
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    const std::string page = site_.Fixture("run/str1007.html");
    site_.Handle("/str1007/", [&reached, &release, page](const test::RecordedRequest&) {
        reached = true;
        for (int waited = 0; waited < 3000 && !release.load(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        test::Reply reply;
        reply.body = page;
        return reply;
    });
    const std::string real = Folder() + "real.csv";
    Process first({"--folder", Folder(), "--out", Folder() + "real", "--prefectures", "13", "--genres", "all",
                   "--base-url=" + site_.BaseUrl()},
                  ErrFile());
    for (int waited = 0; waited < 3000 && !reached.load(); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(reached.load()) << ReadFile(ErrFile());

    // Another program folder, and in it another name of the running run's file.
    test::TempFolder other;
    std::filesystem::copy_file(ZBG_SEED_DB, other.File("db/zbg_data.db"));
    test::LoadRunMasters(other.File("db/zbg_data.db"));
    std::filesystem::create_symlink(real, other.File("link.csv"));
    const std::size_t requestsBefore = site_.RequestCount();
    Process second({"--folder", other.Path(), "--out", other.File("link"), "--prefectures", "13", "--genres", "all",
                    "--base-url=" + site_.BaseUrl()},
                   other.File("stderr.txt"));
    const int secondStatus = second.Wait();
    release = true;
    EXPECT_EQ(secondStatus, 2);
    EXPECT_EQ(ReadFile(other.File("stderr.txt")), "zbg-harvest: " + ReplaceAll(messages::kFileInUse, "\n", "") + "\n");
    EXPECT_EQ(site_.RequestCount(), requestsBefore);

    EXPECT_EQ(first.Wait(), 0) << ReadFile(ErrFile());
    EXPECT_EQ(ReadFile(real), test::GoldenCsv("all_genres.csv", site_.BaseUrl()));
    EXPECT_EQ(std::filesystem::read_symlink(other.File("link.csv")), real);
    for (const std::string& beside : {JournalPath(other.File("link.csv")), OutputLockPath(other.File("link.csv"))}) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(beside))) << beside;
    }
}

// The name a killed run through a link is resumed by.
enum class ResumedBy { Link, Target };

void PrintTo(ResumedBy by, std::ostream* out) {
    *out << (by == ResumedBy::Link ? "the link" : "the target");
}

class KilledThroughALink : public ProcessTest, public ::testing::WithParamInterface<ResumedBy> {};

TEST_P(KilledThroughALink, ResumesThroughEitherName) {
    // The run is killed while its second shop's page is on its way; the resume gets the page.
    std::atomic<pid_t> target{0};
    std::atomic<int> calls{0};
    const std::string page = site_.Fixture("run/str1007.html");
    site_.Handle("/str1007/", [&target, &calls, page](const test::RecordedRequest&) {
        test::Reply reply;
        reply.body = page;
        if (calls.fetch_add(1) == 0) {
            while (target.load() == 0) {
                std::this_thread::yield();
            }
            kill(target.load(), SIGKILL);
            reply.fault = test::Fault::Stall;
            reply.stallFor = std::chrono::seconds(120);
        }
        return reply;
    });
    // As `ln -s target/list.csv list.csv`: the file is not there yet.
    std::filesystem::create_directory(Folder() + "target");
    std::filesystem::create_symlink("target/list.csv", Folder() + "list.csv");
    const std::string file = Folder() + "target/list.csv";

    Process fresh({"--folder", Folder(), "--out", Folder() + "list", "--prefectures", "13", "--genres", "all",
                   "--base-url=" + site_.BaseUrl()},
                  ErrFile());
    target = fresh.Pid();
    ASSERT_EQ(fresh.Wait(), -1) << "the run was not killed: " << ReadFile(ErrFile());
    EXPECT_TRUE(FileExists(JournalPath(file)));

    const std::string name = GetParam() == ResumedBy::Link ? Folder() + "list" : Folder() + "target/list";
    Process resume({"--folder", Folder(), "--resume", name}, ErrFile());
    EXPECT_EQ(resume.Wait(), 0) << ReadFile(ErrFile());
    EXPECT_EQ(ReadFile(file), test::GoldenCsv("all_genres.csv", site_.BaseUrl()));
    EXPECT_EQ(std::filesystem::read_symlink(Folder() + "list.csv"), "target/list.csv");
    for (const std::string& left : {JournalPath(file), JournalPath(Folder() + "list.csv"), MergeTempPath(file)}) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(left))) << left;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, KilledThroughALink, ::testing::Values(ResumedBy::Link, ResumedBy::Target),
                         [](const ::testing::TestParamInfo<ResumedBy>& instance) {
                             return std::string(instance.param == ResumedBy::Link ? "Link" : "Target");
                         });

} // namespace
} // namespace zbg
