// The output's name and the file it leads to: one path, lock and journal per file, whatever name
// the run was given; names that cannot be the run's file refused with what is wrong with them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "harvest/journal.h"
#include "harvest/output_path.h"
#include "harvest/run_setup.h"
#include "temp_folder.h"

namespace zbg {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// A line in the quoting the output's CSV uses, with each value quoted and followed by a comma and
// the line ended by CRLF. It stands for a file that lay there before the run, and a later test
// checks that the set-up leaves it unchanged.
const std::string kOldRows = "\"old\",\"rows\",\r\n";

// A bare name gets ".csv", and a name already ending in ".csv" in any letter case keeps it. Only
// the last part counts, so "a.b/out" becomes "a.b/out.csv". Names ending in a slash, or whose last
// part is "." or "..", are refused.
TEST(OutputFileName, TakesTheCsvExtensionUnlessTheNameIsAFolders) {
    const struct {
        const char* name;
        std::optional<std::string> file; // nothing: refused as a folder's name
    } cases[] = {
        {"out", "out.csv"},         {"out.CSV", "out.CSV"}, {"reports", "reports.csv"}, {"a.b/out", "a.b/out.csv"},
        {"reports/", std::nullopt}, {"/", std::nullopt},    {".", std::nullopt},        {"..", std::nullopt},
        {"a/.", std::nullopt},      {"a/..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> file = OutputFileName(c.name);
        if (c.file) {
            ASSERT_TRUE(file) << file.error().text;
            EXPECT_EQ(*file, *c.file);
        } else {
            ASSERT_FALSE(file);
            // The refusal's text is the message followed directly by the name exactly as given,
            // not by a path built from it.
            EXPECT_EQ(file.error(), (Error{ErrorKind::LocalFile, std::string(messages::kOutputNamesAFolder) + c.name}));
        }
    }
}

// The kind's own extension is matched without regard to case. Another kind's extension is just
// part of the name, so "a.csv" as Xlsx becomes "a.csv.xlsx" and "x.xlsx" as Sjis becomes
// "x.xlsx.csv". A dot in a folder part ("b.xlsx/out") is ignored.
TEST(OutputFileName, TakesTheKindsExtensionUnlessTheNameEndsInIt) {
    const struct {
        const char* name;
        OutputKind kind;
        const char* file;
    } cases[] = {
        {"x.xlsx", OutputKind::Xlsx, "x.xlsx"},     {"x.XLSX", OutputKind::Xlsx, "x.XLSX"},
        {"a", OutputKind::Xlsx, "a.xlsx"},          {"a.csv", OutputKind::Xlsx, "a.csv.xlsx"},
        {"a.v2", OutputKind::Utf8, "a.v2.csv"},     {"a.Csv", OutputKind::Utf8, "a.Csv"},
        {"x.xlsx", OutputKind::Sjis, "x.xlsx.csv"}, {"b.xlsx/out", OutputKind::Xlsx, "b.xlsx/out.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> file = OutputFileName(c.name, c.kind);
        ASSERT_TRUE(file) << file.error().text;
        EXPECT_EQ(*file, c.file);
    }
    // A name ending in a slash is refused the same way when a kind is given.
    const Result<std::string> folder = OutputFileName("reports/", OutputKind::Xlsx);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), (Error{ErrorKind::LocalFile, std::string(messages::kOutputNamesAFolder) + "reports/"}));
}

// Each test gets a fresh temp folder holding "db" and "target" folders, which the link cases point
// into and climb through.
class OutputPathTest : public testing::Test {
public:
    OutputPathTest() {
        fs::create_directories(folder_.File("db"));
        fs::create_directories(folder_.File("target"));
    }

    // F gives the path as the test spells it, while Real goes through any link in the temp
    // folder's own path. The cases expect F where the given name is kept and Real where a link was
    // followed.
    std::string F(const std::string& name) const { return folder_.File(name); }
    // The name the set-up gives the file: its folder's real path.
    std::string Real(const std::string& name) const { return (fs::canonical(folder_.Path()) / name).string(); }
    ProgramFolder Program() const { return ProgramFolder(folder_.Path()); }

protected:
    test::TempFolder folder_;
};

// One row of the table. lay builds files and links in the fixture's folder, given is joined to
// that folder with F, and expected is evaluated afterwards on the same fixture, so it can name
// real paths.
struct ResolveCase {
    const char* name;
    std::function<void(const OutputPathTest&)> lay; // what lies in the folder
    std::string given;                              // in the folder
    // The file it leads to, or the refusal's message and what it names.
    std::function<Result<std::string>(const OutputPathTest&)> expected;
};

void PrintTo(const ResolveCase& c, std::ostream* out) {
    *out << c.name;
}

class ResolvedPaths : public OutputPathTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolvedPaths, LeadToTheFileOrSayWhyNot) {
    const ResolveCase& c = GetParam();
    // The layout must exist before ResolveOutputPath looks at it, so lay runs first.
    c.lay(*this);
    const Result<std::string> resolved = ResolveOutputPath(F(c.given));
    const Result<std::string> expected = c.expected(*this);
    if (expected) {
        ASSERT_TRUE(resolved) << resolved.error().text;
        EXPECT_EQ(*resolved, *expected);
        // Resolved once: the file's own path leads to itself.
        const Result<std::string> again = ResolveOutputPath(*resolved);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *resolved);
    } else {
        // This message is built only when the assertion fails, which means resolved holds a value,
        // so dereferencing it there is valid.
        ASSERT_FALSE(resolved) << "led to " << *resolved;
        EXPECT_EQ(resolved.error(), expected.error());
    }
}

// The expected refusal: kind LocalFile, with the text being the message immediately followed by
// the path and no separator between them.
Result<std::string> Refused(std::string_view message, const std::string& what) {
    return Failure(ErrorKind::LocalFile, std::string(message) + what);
}

// The layout for cases that need only the folders the fixture made.
void Nothing(const OutputPathTest&) {}

// In refusals, a link followed to a folder is named by its real target, as in Real("target"). A
// name that is itself a folder, or whose link text ends in "/", is named as given. A missing
// folder is named by the given path's folder, and a device by the link's own text "/dev/null".
INSTANTIATE_TEST_SUITE_P(
    Table, ResolvedPaths,
    testing::Values(
        // Not a link: the name as it was given.
        ResolveCase{"MissingFile", Nothing, "out.csv", [](const OutputPathTest& fx) { return fx.F("out.csv"); }},
        ResolveCase{"File", [](const OutputPathTest& fx) { WriteFile(fx.F("out.csv"), kOldRows); }, "out.csv",
                    [](const OutputPathTest& fx) { return fx.F("out.csv"); }},
        ResolveCase{"RelativeLink",
                    [](const OutputPathTest& fx) {
                        // A relative link target is read from the link's folder, here the temp
                        // folder, so it reaches temp/target/list.csv.
                        WriteFile(fx.F("target/list.csv"), kOldRows);
                        fs::create_symlink("target/list.csv", fx.F("list.csv"));
                    },
                    "list.csv", [](const OutputPathTest& fx) { return fx.Real("target/list.csv"); }},
        ResolveCase{"AbsoluteLinkFromAnotherFolder",
                    [](const OutputPathTest& fx) {
                        WriteFile(fx.F("list.csv"), kOldRows);
                        // An absolute target spelled with F; the expected path is still the real
                        // one, so the result is canonical even when the link text is not.
                        fs::create_symlink(fx.F("list.csv"), fx.F("target/link.csv"));
                    },
                    "target/link.csv", [](const OutputPathTest& fx) { return fx.Real("list.csv"); }},
        ResolveCase{"LinkUpAndDown",
                    [](const OutputPathTest& fx) {
                        WriteFile(fx.F("list.csv"), kOldRows);
                        // From target, ".." reaches the temp folder, then "db" and ".." return to
                        // it, ending at temp/list.csv. The "db" step only works because the
                        // constructor made that folder.
                        fs::create_symlink("../db/../list.csv", fx.F("target/link.csv"));
                    },
                    "target/link.csv", [](const OutputPathTest& fx) { return fx.Real("list.csv"); }},
        // A link to a file not yet there in a folder that is: that file.
        ResolveCase{"DanglingLink",
                    [](const OutputPathTest& fx) { fs::create_symlink("target/list.csv", fx.F("list.csv")); },
                    "list.csv", [](const OutputPathTest& fx) { return fx.Real("target/list.csv"); }},
        ResolveCase{"LinkToALink",
                    [](const OutputPathTest& fx) {
                        // A chain: list.csv leads to target/middle.csv, whose "../db/end.csv" is
                        // read from target and lands at temp/db/end.csv. Neither end file exists,
                        // so the chain ends dangling and resolves to that file.
                        fs::create_symlink("target/middle.csv", fx.F("list.csv"));
                        fs::create_symlink("../db/end.csv", fx.F("target/middle.csv"));
                    },
                    "list.csv", [](const OutputPathTest& fx) { return fx.Real("db/end.csv"); }},
        ResolveCase{"LinkIntoAMissingFolder",
                    [](const OutputPathTest& fx) { fs::create_symlink("gone/list.csv", fx.F("list.csv")); }, "list.csv",
                    [](const OutputPathTest& fx) { return Refused(messages::kOutputFolderMissing, fx.F("gone")); }},
        ResolveCase{"LinkLoop",
                    [](const OutputPathTest& fx) {
                        // Each link names the other, so the chain never reaches a file. The
                        // refusal names the path given, not either target.
                        fs::create_symlink("b.csv", fx.F("a.csv"));
                        fs::create_symlink("a.csv", fx.F("b.csv"));
                    },
                    "a.csv",
                    [](const OutputPathTest& fx) { return Refused(messages::kOutputNotAFile, fx.F("a.csv")); }},
        ResolveCase{"LinkToAFolder", [](const OutputPathTest& fx) { fs::create_symlink("target", fx.F("list.csv")); },
                    "list.csv",
                    [](const OutputPathTest& fx) { return Refused(messages::kOutputNamesAFolder, fx.Real("target")); }},
        ResolveCase{"LinkToAFoldersName",
                    [](const OutputPathTest& fx) { fs::create_symlink("target/", fx.F("list.csv")); }, "list.csv",
                    [](const OutputPathTest& fx) { return Refused(messages::kOutputNamesAFolder, fx.F("list.csv")); }},
        ResolveCase{"Folder", [](const OutputPathTest& fx) { fs::create_directory(fx.F("out.csv")); }, "out.csv",
                    [](const OutputPathTest& fx) { return Refused(messages::kOutputNamesAFolder, fx.F("out.csv")); }},
        ResolveCase{"LinkToADevice", [](const OutputPathTest& fx) { fs::create_symlink("/dev/null", fx.F("dev.csv")); },
                    "dev.csv", [](const OutputPathTest&) { return Refused(messages::kOutputNotAFile, "/dev/null"); }},
        ResolveCase{"MissingFolder", Nothing, "none/out.csv",
                    [](const OutputPathTest& fx) { return Refused(messages::kOutputFolderMissing, fx.F("none")); }},
        ResolveCase{"HardLink",
                    [](const OutputPathTest& fx) {
                        // out.csv gains a second name, target/other.csv. A file with more than one
                        // name is refused, named as given.
                        WriteFile(fx.F("out.csv"), kOldRows);
                        fs::create_hard_link(fx.F("out.csv"), fx.F("target/other.csv"));
                    },
                    "out.csv",
                    [](const OutputPathTest& fx) { return Refused(messages::kOutputHardLinked, fx.F("out.csv")); }},
        ResolveCase{
            "LinkToAHardLinkedFile",
            [](const OutputPathTest& fx) {
                // The symbolic link is followed first and the hard-link check is made on its
                // target, so the refusal names the real path of target/list.csv.
                WriteFile(fx.F("target/list.csv"), kOldRows);
                fs::create_hard_link(fx.F("target/list.csv"), fx.F("target/other.csv"));
                fs::create_symlink("target/list.csv", fx.F("list.csv"));
            },
            "list.csv",
            [](const OutputPathTest& fx) { return Refused(messages::kOutputHardLinked, fx.Real("target/list.csv")); }},
        // Its merge file, ".zbgmerge" longer, would not fit the folder's names.
        ResolveCase{"NameTooLongForTheFilesBesideIt", Nothing, std::string(250, 'a') + ".csv",
                    [](const OutputPathTest& fx) {
                        // The name is 254 characters, which still fits. Adding ".zbgmerge" makes
                        // 263, past Linux's NAME_MAX of 255, so only the file beside it is what
                        // cannot be made.
                        return Refused(messages::kOutputNameTooLong, fx.F(std::string(250, 'a') + ".csv"));
                    }}),
    [](const testing::TestParamInfo<ResolveCase>& instance) { return std::string(instance.param.name); });

// Locking through the link or through its target must reach the same lock file, placed beside the
// real file.
TEST_F(OutputPathTest, LinkAndItsTargetShareOneLockAndOneJournal) {
    WriteFile(F("target/list.csv"), kOldRows);
    fs::create_symlink("target/list.csv", F("list.csv"));
    const std::string file = Real("target/list.csv");

    Result<std::unique_ptr<OutputLock>> held = LockRunOutput(F("list.csv"));
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_EQ((*held)->OutputPath(), file);
    EXPECT_TRUE(fs::is_regular_file(OutputLockPath(file)));
    // symlink_status is used so that even a dangling link under the link's lock name would count
    // as something made there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(OutputLockPath(F("list.csv")))));
    const Error inUse{ErrorKind::InUse, std::string(messages::kFileInUse)};
    // "target/../list.csv" climbs back to the link itself. All three spellings must meet the held
    // lock, both in LockRunOutput and in PrepareFreshRun.
    for (const std::string& name : {F("list.csv"), F("target/list.csv"), F("target/../list.csv")}) {
        SCOPED_TRACE(name);
        const Result<std::unique_ptr<OutputLock>> second = LockRunOutput(name);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), inUse);
        const Result<RunSetup> fresh = PrepareFreshRun(name, Program(), nullptr);
        ASSERT_FALSE(fresh);
        EXPECT_EQ(fresh.error(), inUse);
    }
    // Destroying the OutputLock gives the lock up; without this, the fresh set-up below would be
    // refused as in use.
    held->reset();

    // The journal lies beside the file, whichever name was given.
    WriteFile(JournalPath(file), "zbgrun\t1\n");
    EXPECT_TRUE(JournalThere(F("list.csv")));
    // The set-up finds the journal by the link's name, removes it, returns the real path, and
    // leaves the link and its rows as they were.
    Result<RunSetup> setup = PrepareFreshRun(F("list.csv"), Program(), nullptr);
    ASSERT_TRUE(setup) << setup.error().text;
    EXPECT_EQ(setup->outputPath, file);
    EXPECT_FALSE(fs::exists(fs::symlink_status(JournalPath(file)))) << "the earlier run's journal stayed";
    EXPECT_TRUE(fs::is_symlink(F("list.csv")));
    EXPECT_EQ(ReadFile(F("list.csv")), kOldRows);
}

// A fresh set-up through a dangling link creates the target empty and marks it outputMadeBySetup.
// The workbook tests rely on that mark to remove such a file when no output came.
TEST_F(OutputPathTest, DanglingLinkMakesItsTargetForTheRun) {
    fs::create_symlink("target/list.csv", F("list.csv"));
    Result<RunSetup> setup = PrepareFreshRun(F("list.csv"), Program(), nullptr);
    ASSERT_TRUE(setup) << setup.error().text;
    EXPECT_EQ(setup->outputPath, Real("target/list.csv"));
    EXPECT_TRUE(setup->outputMadeBySetup);
    EXPECT_EQ(ReadFile(F("target/list.csv")), "");
    EXPECT_TRUE(fs::is_symlink(F("list.csv")));
}

TEST_F(OutputPathTest, LockForAnotherFileIsNoLockForThisOne) {
    WriteFile(F("out.csv"), kOldRows);
    // Built directly, the lock is taken on other.csv. Handed to the set-up for out.csv, it is
    // refused as in use, and no lock file is made for out.csv.
    auto other = std::make_unique<OutputLock>(F("other.csv"));
    ASSERT_TRUE(other->Held());
    const Result<RunSetup> setup = PrepareFreshRun(F("out.csv"), Program(), nullptr, std::move(other));
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error(), (Error{ErrorKind::InUse, std::string(messages::kFileInUse)}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(OutputLockPath(F("out.csv")))));
}

TEST_F(OutputPathTest, FolderThatRefusesTheLockFileIsSaidToBeUnwritable) {
    fs::create_directory(F("kept"));
    ASSERT_EQ(::chmod(F("kept").c_str(), 0555), 0);
    // A user who can write despite mode 0555, such as root, cannot test this case, so the mode is
    // restored before skipping.
    if (::access(F("kept").c_str(), W_OK) == 0) {
        ::chmod(F("kept").c_str(), 0755);
        GTEST_SKIP() << "this user may write into any folder";
    }
    const Result<std::unique_ptr<OutputLock>> lock = LockRunOutput(F("kept/out.csv"));
    ::chmod(F("kept").c_str(), 0755);
    ASSERT_FALSE(lock);
    // The refusal names the folder, the temp folder's path with "kept" appended, rather than the
    // output file inside it.
    EXPECT_EQ(lock.error(),
              (Error{ErrorKind::LocalFile, std::string(messages::kOutputFolderNotWritable) + folder_.Path() + "kept"}));
}

} // namespace
} // namespace zbg
