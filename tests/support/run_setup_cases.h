#pragma once

// What the run's set-up refuses, as the window and zbg-harvest must both refuse it: with the same
// text, before any request, and with nothing changed (the output, the journal, the shop table). Each front end's test
// runs this one table through its own door (the save dialog or the start-up question; --out or --resume).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "harvest/journal.h"
#include "harvest/run_setup.h"
#include "journal_load.h"
#include "store/database.h"
#include "temp_folder.h"

namespace zbg::test {

// The output file before the run: the user's earlier file of that name.
inline const std::string kOldRows = "\"old\",\"rows\",\r\n";
// A plain file at the journal's path.
inline const std::string kOldJournal = "zbgrun\t1\nold journal\n";
inline const std::string kNotOurs = "someone else's file\n";

// What lies at the output's path before the run.
enum class OutputBefore {
    OldRows, // the user's earlier file, kOldRows
    None,    // nothing, and nothing may be made
    Other,   // what the case's make lays there; its unchanged checks it
};

struct SetupRefusalCase {
    const char* name;
    bool resume; // the front end is asked to continue the file's unfinished run
    OutputBefore output;
    // The window asks its question whether to continue the file's run before it refuses.
    bool asked;
    // Lays out what the case needs beside out; what it returns is held while the front end runs.
    std::function<std::shared_ptr<void>(const std::string& out)> make;
    // The text the user is shown (UTF-8, with its line breaks).
    std::function<std::string(const std::string& out)> message;
    // What lay beside out is as it was.
    std::function<void(const std::string& out)> unchanged;
    // A resume goes on at the journal's own site address (zbg-harvest without --base-url).
    bool siteFromJournal = false;
};

inline void PrintTo(const SetupRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::string Beside(const std::string& out, const std::string& name) {
    return (std::filesystem::path(out).parent_path() / name).string();
}

// The run's page file, when the output lies in the program folder.
inline std::string PageFileBeside(const std::string& out) {
    return Beside(out, "db/tmp.dat");
}

inline std::string JournalNotCreated(const std::string& out) {
    return std::string(messages::kJournalNotCreated) + JournalPath(out);
}

inline std::string FileInUse(const std::string&) {
    return std::string(messages::kFileInUse);
}

inline std::string PageFileFault(const std::string&) {
    return std::string(messages::kPageFileFault);
}

inline std::shared_ptr<void> LinkToAFileElsewhere(const std::string& out) {
    WriteFile(Beside(out, "elsewhere.txt"), kNotOurs);
    std::filesystem::create_symlink(Beside(out, "elsewhere.txt"), JournalPath(out));
    return nullptr;
}

inline void LinkAndItsTargetKept(const std::string& out) {
    EXPECT_TRUE(std::filesystem::is_symlink(JournalPath(out)));
    EXPECT_EQ(ReadFile(Beside(out, "elsewhere.txt")), kNotOurs);
}

// A link where a workbook run's working file goes, whatever the run's kind.
inline std::shared_ptr<void> LinkAtTheWorkingFile(const std::string& out) {
    WriteFile(Beside(out, "elsewhere.txt"), kNotOurs);
    std::filesystem::create_symlink(Beside(out, "elsewhere.txt"), RowsFilePath(out, OutputKind::Xlsx));
    return nullptr;
}

inline std::string WorkingFileNotCreated(const std::string& out) {
    return std::string(messages::kWorkingFileNotCreated) + RowsFilePath(out, OutputKind::Xlsx);
}

inline void WorkingFileLinkKept(const std::string& out) {
    EXPECT_TRUE(std::filesystem::is_symlink(RowsFilePath(out, OutputKind::Xlsx)));
    EXPECT_EQ(ReadFile(Beside(out, "elsewhere.txt")), kNotOurs);
}

// Another run holds the output; an old journal lies beside it.
inline std::shared_ptr<void> HeldByAnotherRun(const std::string& out) {
    WriteFile(JournalPath(out), kOldJournal);
    auto lock = std::make_shared<OutputLock>(out);
    EXPECT_TRUE(lock->Held());
    return lock;
}

inline void OldJournalKept(const std::string& out) {
    EXPECT_EQ(ReadFile(JournalPath(out)), kOldJournal);
}

// out is a link to real.csv beside it, which another run holds, an old journal beside it.
inline std::string RealFile(const std::string& out) {
    return Beside(out, "real.csv");
}

inline std::shared_ptr<void> LinkToAFileHeldByAnotherRun(const std::string& out) {
    std::filesystem::rename(out, RealFile(out));
    std::filesystem::create_symlink("real.csv", out);
    return HeldByAnotherRun(RealFile(out));
}

inline void LinkAndHeldFileKept(const std::string& out) {
    EXPECT_TRUE(std::filesystem::is_symlink(out));
    OldJournalKept(RealFile(out));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(JournalPath(out))));
}

// The output has a second name beside it.
inline std::string SecondName(const std::string& out) {
    return Beside(out, "second.csv");
}

inline std::shared_ptr<void> SecondHardLink(const std::string& out) {
    std::filesystem::create_hard_link(out, SecondName(out));
    return nullptr;
}

inline void BothNamesKept(const std::string& out) {
    EXPECT_EQ(std::filesystem::hard_link_count(out), 2u);
    EXPECT_EQ(ReadFile(SecondName(out)), kOldRows);
}

inline std::string HardLinked(const std::string& out) {
    return std::string(messages::kOutputHardLinked) + out;
}

// The journal of a run on out that was killed before it read its first page, at site.
inline void WriteUnfinishedJournal(const std::string& out, const std::string& site) {
    CrawlCriteria criteria;
    criteria.checkedAreas.push_back(AreaEntry{12, "Tokyo"});
    criteria.nodes.push_back(GenreNode{"/G001/", "Washoku"});
    criteria.genreSelection = {0};
    criteria.outputPath = out;
    JournalWriter writer;
    EXPECT_TRUE(writer.Create(out, criteria, site));
}

// A folder where the page file goes: it can be neither removed nor written.
inline void PageFileBlocked(const std::string& out) {
    std::filesystem::create_directories(PageFileBeside(out) + "/kept");
}

inline void PageFileFolderKept(const std::string& out) {
    EXPECT_TRUE(std::filesystem::is_directory(PageFileBeside(out) + "/kept"));
}

// Every case: what it lays out, the front end refuses with the text, and nothing changed. Fresh
// runs skip duplicates: the shop table of an earlier run stays when the run is refused.
inline std::vector<SetupRefusalCase> SetupRefusalCases() {
    using O = OutputBefore;
    return {
        {"LinkAtTheJournalPath", false, O::OldRows, true, LinkToAFileElsewhere, JournalNotCreated,
         LinkAndItsTargetKept},
        {"LinkAtTheJournalPathOfANewFile", false, O::None, true, LinkToAFileElsewhere, JournalNotCreated,
         LinkAndItsTargetKept},
        {"FifoAtTheJournalPath", false, O::OldRows, true,
         [](const std::string& out) {
             EXPECT_EQ(::mkfifo(JournalPath(out).c_str(), 0600), 0);
             return std::shared_ptr<void>();
         },
         JournalNotCreated, [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_fifo(JournalPath(out))); }},
        {"FolderAtTheJournalPath", false, O::OldRows, true,
         [](const std::string& out) {
             std::filesystem::create_directories(JournalPath(out) + "/kept");
             return std::shared_ptr<void>();
         },
         JournalNotCreated,
         [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_directory(JournalPath(out) + "/kept")); }},
        {"LinkAtTheWorkingFilesPath", false, O::OldRows, false, LinkAtTheWorkingFile, WorkingFileNotCreated,
         WorkingFileLinkKept},
        {"OutputHeldByAnotherRun", false, O::OldRows, false, HeldByAnotherRun, FileInUse, OldJournalKept},
        // A second name of a file another run holds: the lock is the file's, not the name's.
        {"LinkToAFileHeldByAnotherRun", false, O::OldRows, false, LinkToAFileHeldByAnotherRun, FileInUse,
         LinkAndHeldFileKept},
        {"OutputWithASecondName", false, O::OldRows, false, SecondHardLink, HardLinked, BothNamesKept},
        {"OutputIsAFolder", false, O::Other, false,
         [](const std::string& out) {
             std::filesystem::create_directories(out + "/kept");
             return std::shared_ptr<void>();
         },
         [](const std::string& out) { return std::string(messages::kOutputNamesAFolder) + out; },
         [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_directory(out + "/kept")); }},
        {"OutputIsAFifo", false, O::Other, false,
         [](const std::string& out) {
             EXPECT_EQ(::mkfifo(out.c_str(), 0600), 0);
             return std::shared_ptr<void>();
         },
         [](const std::string& out) { return std::string(messages::kOutputNotAFile) + out; },
         [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_fifo(out)); }},
        // A link to a device is the device: no run writes there.
        {"OutputLeadsToADevice", false, O::Other, false,
         [](const std::string& out) {
             std::filesystem::create_symlink("/dev/null", out);
             return std::shared_ptr<void>();
         },
         [](const std::string&) { return std::string(messages::kOutputNotAFile) + "/dev/null"; },
         [](const std::string& out) { EXPECT_EQ(std::filesystem::read_symlink(out), "/dev/null"); }},
        // The earlier journal is offered, declined, and still kept: the page file comes first.
        {"PageFileUnusable", false, O::OldRows, true,
         [](const std::string& out) {
             WriteFile(JournalPath(out), kOldJournal);
             PageFileBlocked(out);
             return std::shared_ptr<void>();
         },
         PageFileFault,
         [](const std::string& out) {
             OldJournalKept(out);
             PageFileFolderKept(out);
         }},
        {"PageFileUnusableForANewFile", false, O::None, false,
         [](const std::string& out) {
             PageFileBlocked(out);
             return std::shared_ptr<void>();
         },
         PageFileFault, PageFileFolderKept},
        {"OutputHeldByAnotherRunOnResume", true, O::OldRows, false, HeldByAnotherRun, FileInUse, OldJournalKept},
        {"LinkToAFileHeldByAnotherRunOnResume", true, O::OldRows, false, LinkToAFileHeldByAnotherRun, FileInUse,
         LinkAndHeldFileKept},
        {"OutputWithASecondNameOnResume", true, O::OldRows, false,
         [](const std::string& out) {
             WriteUnfinishedJournal(out, "http://127.0.0.1:1");
             return SecondHardLink(out);
         },
         HardLinked,
         [](const std::string& out) {
             BothNamesKept(out);
             EXPECT_TRUE(test::LoadedJournal(out).has_value());
         }},
        {"JournalOfAnotherVersionOnResume", true, O::OldRows, true,
         [](const std::string& out) {
             WriteFile(JournalPath(out), kOldJournal);
             return std::shared_ptr<void>();
         },
         [](const std::string& out) { return "取得の記録の版が違います (版 1): " + JournalPath(out); }, OldJournalKept},
        {"PageFileUnusableOnResume", true, O::OldRows, true,
         [](const std::string& out) {
             WriteUnfinishedJournal(out, "http://127.0.0.1:1");
             PageFileBlocked(out);
             return std::shared_ptr<void>();
         },
         PageFileFault,
         [](const std::string& out) {
             PageFileFolderKept(out);
             EXPECT_TRUE(test::LoadedJournal(out).has_value());
         }},
        // The journal is a file anyone may edit: an address the setting refuses is named by the
        // journal's path, never followed.
        {"JournalSiteRefusedOnResume", true, O::OldRows, true,
         [](const std::string& out) {
             WriteUnfinishedJournal(out, "ftp://127.0.0.1:1");
             return std::shared_ptr<void>();
         },
         [](const std::string& out) { return std::string(messages::kJournalSiteRefused) + JournalPath(out); },
         [](const std::string& out) {
             const std::optional<ResumeState> journal = test::LoadedJournal(out);
             ASSERT_TRUE(journal.has_value());
             EXPECT_EQ(journal->baseUrl, "ftp://127.0.0.1:1");
         },
         true},
    };
}

// The shop of an earlier run in the duplicate table.
inline void RecordEarlierShop(const std::string& databasePath) {
    Database db(databasePath);
    ASSERT_TRUE(db.RecordShop("earlier"));
    ASSERT_TRUE(db.SaveShops());
}

inline bool EarlierShopKept(const std::string& databasePath) {
    Database db(databasePath);
    const Result<bool> kept = db.ShopRecorded("earlier");
    return kept && *kept;
}

// The checks every case shares once the front end has refused and the case's hold is let go.
inline void ExpectNothingChanged(const SetupRefusalCase& c, const std::string& out) {
    if (c.output == OutputBefore::OldRows) {
        EXPECT_EQ(ReadFile(out), kOldRows);
    } else if (c.output == OutputBefore::None) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out)));
    }
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(OutputLockPath(out), ec)))
        << "a lock was left behind";
    c.unchanged(out);
}

} // namespace zbg::test
