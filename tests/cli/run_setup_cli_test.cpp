// zbg-harvest's run set-up against the refusals the window meets alike (run_setup_cases.h): the
// window's text on one line, status 2, no request, nothing changed, not even the shop table of a
// run that skips duplicates.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "cli/harvest_cli.h"
#include "cli_support.h"
#include "common/messages.h"
#include "common/text.h"
#include "run_setup_cases.h"
#include "run_site.h"
#include "store_fixture.h"

namespace zbg {
namespace {

// Fixture for the shared refusal table: each case runs RunHarvestCli against a store holding the
// run masters and a served test site, with the CLI's output and error text captured in out_ and
// err_.
class CliSetupRefusals : public StoreTest, public ::testing::WithParamInterface<test::SetupRefusalCase> {
protected:
    // Masters and site are ready before any case runs, so a refusal can only come from the case
    // itself; env_ is assigned in the body, once out_ and err_ exist for it to write into.
    CliSetupRefusals() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
    }

    // The file that --out or --resume names in every case, placed in the fixture's folder.
    std::string Out() const { return Folder() + "out.csv"; }

    test::TestSite site_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

TEST_P(CliSetupRefusals, EndWithStatusTwoAndTheWindowsText) {
    const test::SetupRefusalCase& c = GetParam();
    // Cases that expect earlier rows get kOldRows written first, so that ExpectNothingChanged can
    // see those rows left as they were.
    if (c.output == test::OutputBefore::OldRows) {
        test::WriteFile(Out(), test::kOldRows);
    }
    // A resume names only the file; a fresh run asks for prefecture 13 and all genres with
    // --skip-duplicates, which is the mode the last check (the shop table kept) is about.
    std::vector<std::string> args = c.resume ? std::vector<std::string>{"--resume", Out()}
                                             : std::vector<std::string>{"--out",    Out(), "--prefectures",    "13",
                                                                        "--genres", "all", "--skip-duplicates"};
    // Cases whose address comes from the journal get no --base-url, so only the recorded address
    // is in play.
    if (!c.siteFromJournal) {
        args.insert(args.end(), {"--base-url", site_.BaseUrl()});
    }
    // Puts a shop in the store that EarlierShopKept looks for once the refused run ends.
    test::RecordEarlierShop(DbPath());
    int status = -1;
    {
        // held keeps whatever the case lays out alive, type-erased, until the block closes after
        // the run; the watchdogs also end there, before the status is checked.
        const std::shared_ptr<void> held = c.make(Out());
        const test::FifoWatchdog journalWatchdog(JournalPath(Out()), std::chrono::seconds(10));
        const test::FifoWatchdog outputWatchdog(Out(), std::chrono::seconds(10));
        // status is declared outside the block so it can be checked after held and the watchdogs
        // are gone.
        status = RunHarvestCli(args, env_);
        EXPECT_FALSE(journalWatchdog.Fired()) << "the set-up waited on the journal's path";
        EXPECT_FALSE(outputWatchdog.Fired()) << "the set-up waited on the output";
    }
    EXPECT_EQ(status, kExitUsage);
    // The case's message is expected with every newline removed, behind the prefix and with one
    // closing newline, e.g. "a\nb" must print as "zbg-harvest: ab\n".
    EXPECT_EQ(err_.str(), "zbg-harvest: " + ReplaceAll(c.message(Out()), "\n", "") + "\n");
    // Zero requests: a refusal happens before any page is fetched.
    EXPECT_EQ(site_.RequestCount(), 0u);
    test::ExpectNothingChanged(c, Out());
    EXPECT_TRUE(test::EarlierShopKept(DbPath())) << "the shop table was emptied for a run that never started";
}

// Each test is named after its case, so case names must be unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(Table, CliSetupRefusals, ::testing::ValuesIn(test::SetupRefusalCases()),
                         [](const ::testing::TestParamInfo<test::SetupRefusalCase>& instance) {
                             return std::string(instance.param.name);
                         });

// A name --out is given that cannot name the run's file: refused with what is wrong with it, status
// 2, no request, nothing made.
struct OutputNameCase {
    // Used both by PrintTo and by the instantiation's name generator.
    const char* name;
    // Lays out what the case needs in the folder (ending in '/'); the --out value. Empty: skipped.
    std::function<std::string(const std::string& folder)> out;
    // The text after "zbg-harvest: ".
    std::function<std::string(const std::string& folder)> message;
};

// gtest prints parameters with this, so failures show the case name instead of the bytes of the
// std::function members.
void PrintTo(const OutputNameCase& c, std::ostream* out) {
    *out << c.name;
}

// Joins the message and the path with nothing added between them.
std::string Said(std::string_view message, const std::string& what) {
    return std::string(message) + what;
}

// Everything under a folder, by path.
std::set<std::string> Entries(const std::string& folder) {
    // A sorted set, so two listings of the same tree compare equal whatever order the iterator
    // uses.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.insert(entry.path().string());
    }
    return names;
}

// Each case pairs a layout with its expected message; a layout that returns an empty name marks
// the case as unable to run for this user.
std::vector<OutputNameCase> OutputNameCases() {
    namespace fs = std::filesystem;
    using messages::kOutputFolderMissing;
    using messages::kOutputFolderNotWritable;
    using messages::kOutputNamesAFolder;
    using messages::kOutputNameTooLong;
    using messages::kOutputNotAFile;
    return {
        {"EndsInASlash",
         [](const std::string& f) {
             fs::create_directory(f + "reports");
             return f + "reports/";
         },
         [](const std::string& f) { return Said(kOutputNamesAFolder, f + "reports/"); }},
        {"Dot", [](const std::string&) { return std::string("."); },
         [](const std::string&) { return Said(kOutputNamesAFolder, "."); }},
        {"DotDot", [](const std::string&) { return std::string(".."); },
         [](const std::string&) { return Said(kOutputNamesAFolder, ".."); }},
        {"Root", [](const std::string&) { return std::string("/"); },
         [](const std::string&) { return Said(kOutputNamesAFolder, "/"); }},
        {"LastPartDotDot", [](const std::string& f) { return f + "db/.."; },
         [](const std::string& f) { return Said(kOutputNamesAFolder, f + "db/.."); }},
        // The extension rule first: the name with ".csv" is a folder.
        {"FolderWithTheCsvName",
         [](const std::string& f) {
             // Only reports.csv is made, and --out gets "reports"; the message naming reports.csv
             // shows that the suffix is added before the folder test.
             fs::create_directory(f + "reports.csv");
             return f + "reports";
         },
         [](const std::string& f) { return Said(kOutputNamesAFolder, f + "reports.csv"); }},
        {"MissingFolder", [](const std::string& f) { return f + "none/out"; },
         [](const std::string& f) { return Said(kOutputFolderMissing, f + "none"); }},
        {"FolderIsAFile",
         [](const std::string& f) {
             // A regular file stands where a folder part of the path should be, and it is reported
             // as a missing folder.
             test::WriteFile(f + "file.txt", "text\n");
             return f + "file.txt/out";
         },
         [](const std::string& f) { return Said(kOutputFolderMissing, f + "file.txt"); }},
        {"LinkIntoAMissingFolder",
         [](const std::string& f) {
             // The relative target resolves beside the link, to f + "gone/list.csv", so the
             // missing folder named is f + "gone".
             fs::create_symlink("gone/list.csv", f + "list.csv");
             return f + "list";
         },
         [](const std::string& f) { return Said(kOutputFolderMissing, f + "gone"); }},
        {"OverLongName", [](const std::string& f) { return f + std::string(300, 'a'); },
         [](const std::string& f) { return Said(kOutputNameTooLong, f + std::string(300, 'a') + ".csv"); }},
        // The file's own name fits; its merge file's would not.
        {"NameTooLongForTheFilesBesideIt", [](const std::string& f) { return f + std::string(250, 'a'); },
         [](const std::string& f) { return Said(kOutputNameTooLong, f + std::string(250, 'a') + ".csv"); }},
        {"FolderWithoutWritePermission",
         [](const std::string& f) {
             // Made read-only and executable (0555), so the folder can be entered but no file can
             // be made in it.
             fs::create_directory(f + "kept");
             ::chmod((f + "kept").c_str(), 0555);
             // access checks the real user; if writing still succeeds, the case cannot show a
             // refusal and is skipped.
             if (::access((f + "kept").c_str(), W_OK) == 0) {
                 return std::string(); // this user (root) may write into any folder
             }
             return f + "kept/out";
         },
         [](const std::string& f) { return Said(kOutputFolderNotWritable, f + "kept"); }},
        // A folder even root may not make a file in.
        {"SystemFolder",
         [](const std::string&) {
             // Runs only when /sys has the filesystem type the constant kSysfs names; otherwise an
             // empty name skips the case.
             struct statfs info {};
             constexpr long kSysfs = 0x62656572;
             return ::statfs("/sys", &info) == 0 && static_cast<long>(info.f_type) == kSysfs
                        ? std::string("/sys/zbg-out")
                        : std::string();
         },
         [](const std::string&) { return Said(kOutputFolderNotWritable, "/sys"); }},
        {"Fifo",
         [](const std::string& f) {
             // EXPECT rather than ASSERT because the lambda must return a name; --out gets "pipe"
             // and the FIFO sits at pipe.csv.
             EXPECT_EQ(::mkfifo((f + "pipe.csv").c_str(), 0600), 0);
             return f + "pipe";
         },
         [](const std::string& f) { return Said(kOutputNotAFile, f + "pipe.csv"); }},
        {"Socket",
         [](const std::string& f) {
             // Binding leaves a socket file at sock.csv on disk even after the descriptor is
             // closed.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = f + "sock.csv";
             // sun_path needs room for a closing zero; because address is zero-initialised,
             // copying at most size - 1 bytes keeps the last byte zero.
             EXPECT_LT(path.size(), sizeof(address.sun_path));
             path.copy(address.sun_path, sizeof(address.sun_path) - 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
             ::close(fd);
             return f + "sock";
         },
         [](const std::string& f) { return Said(kOutputNotAFile, f + "sock.csv"); }},
        {"LinkToADevice",
         [](const std::string& f) {
             // The message names the link's target, /dev/null, not the link.
             fs::create_symlink("/dev/null", f + "device.csv");
             return f + "device";
         },
         [](const std::string&) { return Said(kOutputNotAFile, "/dev/null"); }},
    };
}

// Same set-up as CliSetupRefusals, for output names laid out per case.
class CliOutputNames : public StoreTest, public ::testing::WithParamInterface<OutputNameCase> {
protected:
    CliOutputNames() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
        env_ = test::TestCliEnvironment(Folder(), out_, err_);
    }

    test::TestSite site_;
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};

TEST_P(CliOutputNames, EndWithStatusTwoAndSayWhatIsWrong) {
    const OutputNameCase& c = GetParam();
    // The layout is made once, before the snapshot, so only files the runs create would show up as
    // changes.
    const std::string out = c.out(Folder());
    if (out.empty()) {
        GTEST_SKIP() << "nothing here refuses this user a file in a folder";
    }
    const std::set<std::string> before = Entries(Folder());
    // --out and --resume must give the same message for the same name; err_ is cleared on each
    // turn so each run's text is compared alone.
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "--resume" : "--out");
        err_.str("");
        const std::vector<std::string> args =
            resume ? std::vector<std::string>{"--resume", out, "--base-url", site_.BaseUrl()}
                   : std::vector<std::string>{"--out",    out,   "--prefectures", "13",
                                              "--genres", "all", "--base-url",    site_.BaseUrl()};
        EXPECT_EQ(RunHarvestCli(args, env_), kExitUsage);
        EXPECT_EQ(err_.str(), "zbg-harvest: " + c.message(Folder()) + "\n");
    }
    EXPECT_EQ(site_.RequestCount(), 0u);
    // Checked once after both runs; the chmod that follows makes kept writable again (0755), and
    // where kept was never made the call just fails.
    EXPECT_EQ(Entries(Folder()), before);
    ::chmod((Folder() + "kept").c_str(), 0755);
}

// Cases are named from their name field, as in the table above.
INSTANTIATE_TEST_SUITE_P(Table, CliOutputNames, ::testing::ValuesIn(OutputNameCases()),
                         [](const ::testing::TestParamInfo<OutputNameCase>& instance) {
                             return std::string(instance.param.name);
                         });

} // namespace
} // namespace zbg
