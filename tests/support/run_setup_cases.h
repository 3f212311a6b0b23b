#pragma once

// What the run's set-up refuses, as the window and zbg-harvest must both refuse it: with the same
// text, before any request, and with nothing changed. Each front end's test runs this one table
// through its own door (the save dialog or the start-up question; --out or --resume).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "harvest/journal.h"
#include "harvest/run_setup.h"
#include "temp_folder.h"

namespace zbg::test {

// The output file before the run: the user's earlier file of that name.
inline const std::string kOldRows = "\"old\",\"rows\",\r\n";
// A plain file at the journal's path.
inline const std::string kOldJournal = "zbgrun\t1\nold journal\n";
inline const std::string kNotOurs = "someone else's file\n";

struct SetupRefusalCase {
    const char* name;
    bool resume;      // the front end is asked to continue the file's unfinished run
    bool outputThere; // the output holds kOldRows; else there is none, and none may be made
    // Lays out what the case needs beside out; what it returns is held while the front end runs.
    std::function<std::shared_ptr<void>(const std::string& out)> make;
    // The text the user is shown (UTF-8, with its line breaks).
    std::function<std::string(const std::string& out)> message;
    // What lay beside out is as it was.
    std::function<void(const std::string& out)> unchanged;
};

inline void PrintTo(const SetupRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::string Beside(const std::string& out, const std::string& name) {
    return (std::filesystem::path(out).parent_path() / name).string();
}

inline std::string JournalNotCreated(const std::string& out) {
    return std::string(messages::kJournalNotCreated) + JournalPath(out);
}

inline std::string FileInUse(const std::string&) {
    return std::string(messages::kFileInUse);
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

inline std::vector<SetupRefusalCase> SetupRefusalCases() {
    return {
        {"LinkAtTheJournalPath", false, true, LinkToAFileElsewhere, JournalNotCreated, LinkAndItsTargetKept},
        {"LinkAtTheJournalPathOfANewFile", false, false, LinkToAFileElsewhere, JournalNotCreated, LinkAndItsTargetKept},
        {"FifoAtTheJournalPath", false, true,
         [](const std::string& out) {
             EXPECT_EQ(::mkfifo(JournalPath(out).c_str(), 0600), 0);
             return std::shared_ptr<void>();
         },
         JournalNotCreated, [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_fifo(JournalPath(out))); }},
        {"FolderAtTheJournalPath", false, true,
         [](const std::string& out) {
             std::filesystem::create_directories(JournalPath(out) + "/kept");
             return std::shared_ptr<void>();
         },
         JournalNotCreated,
         [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_directory(JournalPath(out) + "/kept")); }},
        {"OutputHeldByAnotherRun", false, true, HeldByAnotherRun, FileInUse, OldJournalKept},
        {"OutputHeldByAnotherRunOnResume", true, true, HeldByAnotherRun, FileInUse, OldJournalKept},
    };
}

// The checks every case shares once the front end has refused and the case's hold is let go.
inline void ExpectNothingChanged(const SetupRefusalCase& c, const std::string& out) {
    if (c.outputThere) {
        EXPECT_EQ(ReadFile(out), kOldRows);
    } else {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out)));
    }
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(OutputLockPath(out), ec)))
        << "a lock was left behind";
    c.unchanged(out);
}

} // namespace zbg::test
