// The two layouts of the program's files: everything in a portable folder when "db/" lies beside
// the executable, per user after the XDG base directories otherwise, with the delivered lists
// copied at first start.

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/program_folder.h"
#include "common/site.h"
#include "temp_folder.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// The files of one layout, with "{t}" standing for the test's temporary folder.
struct LayoutCase {
    // Used as the generated test name and, for "db_is_a_file", to pick the set-up that puts a
    // plain file where the db folder would be.
    const char* name;
    // When true, the test makes {t}/usr/bin/db as a folder before the files are named.
    bool dbBesideExecutable;
    // The user's home and XDG folders, still holding "{t}"; an empty field stands for an unset
    // variable, as kHomeOnly shows.
    UserEnvironment env;
    // What Installed() must report: false for the portable rows, true for the per-user rows.
    bool installed;
    const char* database;
    const char* settings;
    const char* runPageFile;
    const char* refreshPageFile;
    // How messages name the settings file: the relative "db/zbg.ini" in a portable folder, the
    // full path once installed.
    const char* settingsName;
    // Compared with DeliveredDatabase(); the portable rows leave it empty and it is not checked
    // for them.
    const char* delivered; // installed only
};

// googletest calls this to print a failing parameter, so a failure shows the row's name instead of
// the struct's raw bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out) {
    *out << layout.name;
}

// Replaces each "{t}" with root, so "{t}/home/u" under root "/tmp/r" becomes "/tmp/r/home/u"; an
// empty text stays empty and so still means an unset variable.
std::string Expand(const std::string& text, const std::string& root) {
    std::string expanded = text;
    for (std::size_t at = expanded.find("{t}"); at != std::string::npos; at = expanded.find("{t}", at)) {
        expanded.replace(at, 3, root);
        // The search goes on after the inserted root, so a root that itself contains "{t}" is not
        // expanded again.
        at += root.size();
    }
    return expanded;
}

// Expands the four fields in the order home, config, data, cache, the order the tables below give
// them in.
UserEnvironment Expand(const UserEnvironment& env, const std::string& root) {
    return {Expand(env.home, root), Expand(env.configHome, root), Expand(env.dataHome, root),
            Expand(env.cacheHome, root)};
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, NameEveryFileInItsPlace) {
    const LayoutCase& layout = GetParam();
    const TempFolder root;
    // TempFolder's Path() ends with a separator; dropping that last character lets every "{t}/..."
    // in the table join with a single slash.
    const std::string t = root.Path().substr(0, root.Path().size() - 1);
    std::filesystem::create_directories(t + "/usr/bin");
    if (layout.dbBesideExecutable) {
        std::filesystem::create_directories(t + "/usr/bin/db");
    } else if (std::string(layout.name) == "db_is_a_file") {
        WriteFile(t + "/usr/bin/db", "");
    }
    // The executable's folder and the expanded environment are the only inputs this test varies.
    const ProgramFolder folder = ProgramFolder::ForExecutableIn(t + "/usr/bin", Expand(layout.env, t));
    EXPECT_EQ(folder.Installed(), layout.installed);
    EXPECT_EQ(folder.Database(), Expand(layout.database, t));
    EXPECT_EQ(folder.Settings(), Expand(layout.settings, t));
    EXPECT_EQ(folder.RunPageFile(), Expand(layout.runPageFile, t));
    EXPECT_EQ(folder.RefreshPageFile(), Expand(layout.refreshPageFile, t));
    EXPECT_EQ(folder.SettingsName(), Expand(layout.settingsName, t));
    // The folder lock lies beside the lists.
    EXPECT_EQ(folder.DataFolder() + "zbg_data.db", folder.Database());
    // NameSettingsIn puts the row's settings name into the template, so the same message reads
    // "db/zbg.ini" when portable and a full path when installed.
    const std::string message(messages::kSettingsNotAFile);
    EXPECT_EQ(folder.NameSettingsIn(message), "設定ファイル " + Expand(layout.settingsName, t) +
                                                  " が通常のファイルではありません。\n管理者に確認してください。");
    // Only installed rows have a delivered copy to compare.
    if (layout.installed) {
        EXPECT_EQ(folder.DeliveredDatabase(), Expand(layout.delivered, t));
    }
    // Naming the files makes nothing.
    EXPECT_FALSE(std::filesystem::exists(t + "/home"));
    EXPECT_FALSE(std::filesystem::exists(t + "/xdg"));
}

const UserEnvironment kHomeOnly{"{t}/home/u", "", "", ""};
// The data folder ends in a slash, and the rows expect "{t}/xdg/data/zbg/zbg_data.db", so a
// trailing separator must not be doubled.
const UserEnvironment kXdg{"{t}/home/u", "{t}/xdg/config", "{t}/xdg/data/", "{t}/xdg/cache"};

INSTANTIATE_TEST_SUITE_P(
    Table, Layouts,
    ::testing::Values(
        LayoutCase{"portable_beside_executable", true, kHomeOnly, false, "{t}/usr/bin/db/zbg_data.db",
                   "{t}/usr/bin/db/zbg.ini", "{t}/usr/bin/db/tmp.dat", "{t}/usr/bin/tmp.dat", "db/zbg.ini", ""},
        // The XDG variables do not move a portable folder's files.
        LayoutCase{"portable_with_xdg_variables", true, kXdg, false, "{t}/usr/bin/db/zbg_data.db",
                   "{t}/usr/bin/db/zbg.ini", "{t}/usr/bin/db/tmp.dat", "{t}/usr/bin/tmp.dat", "db/zbg.ini", ""},
        LayoutCase{"installed_without_xdg_variables", false, kHomeOnly, true, "{t}/home/u/.local/share/zbg/zbg_data.db",
                   "{t}/home/u/.config/zbg/zbg.ini", "{t}/home/u/.cache/zbg/tmp.dat",
                   "{t}/home/u/.cache/zbg/refresh.dat", "{t}/home/u/.config/zbg/zbg.ini",
                   "{t}/usr/share/zbg/zbg_data.db"},
        LayoutCase{"installed_with_xdg_variables", false, kXdg, true, "{t}/xdg/data/zbg/zbg_data.db",
                   "{t}/xdg/config/zbg/zbg.ini", "{t}/xdg/cache/zbg/tmp.dat", "{t}/xdg/cache/zbg/refresh.dat",
                   "{t}/xdg/config/zbg/zbg.ini", "{t}/usr/share/zbg/zbg_data.db"},
        // Relative values are not paths the XDG rules accept: the defaults stand.
        LayoutCase{"relative_xdg_values_ignored", false, UserEnvironment{"{t}/home/u", "xdg/config", "./data", "~/c"},
                   true, "{t}/home/u/.local/share/zbg/zbg_data.db", "{t}/home/u/.config/zbg/zbg.ini",
                   "{t}/home/u/.cache/zbg/tmp.dat", "{t}/home/u/.cache/zbg/refresh.dat",
                   "{t}/home/u/.config/zbg/zbg.ini", "{t}/usr/share/zbg/zbg_data.db"},
        // Only a folder makes the executable's folder portable.
        LayoutCase{"db_is_a_file", false, kHomeOnly, true, "{t}/home/u/.local/share/zbg/zbg_data.db",
                   "{t}/home/u/.config/zbg/zbg.ini", "{t}/home/u/.cache/zbg/tmp.dat",
                   "{t}/home/u/.cache/zbg/refresh.dat", "{t}/home/u/.config/zbg/zbg.ini",
                   "{t}/usr/share/zbg/zbg_data.db"}),
    [](const ::testing::TestParamInfo<LayoutCase>& instance) { return std::string(instance.param.name); });

// Returns the permission bits of path, including set-id and sticky, or 0 when stat fails, so a
// missing folder never matches 0700.
unsigned Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// An installed program below {t}/usr with its delivered lists, and a user whose home is {t}/home.
class InstalledFolder : public ::testing::Test {
protected:
    // Each test starts with usr/bin for the executable and the delivered lists in usr/share/zbg,
    // where the installed layout looks for DeliveredDatabase.
    InstalledFolder() {
        std::filesystem::create_directories(T() + "/usr/bin");
        std::filesystem::create_directories(T() + "/usr/share/zbg");
        WriteFile(Delivered(), "delivered lists");
    }

    std::string T() const { return root_.Path().substr(0, root_.Path().size() - 1); }
    std::string Delivered() const { return T() + "/usr/share/zbg/zbg_data.db"; }
    ProgramFolder Folder(const UserEnvironment& env) const {
        return ProgramFolder::ForExecutableIn(T() + "/usr/bin", env);
    }
    // With only home set, the defaults below {t}/home apply, so the lists land in
    // {t}/home/.local/share/zbg.
    ProgramFolder Folder() const { return Folder({T() + "/home", "", "", ""}); }

private:
    TempFolder root_;
};

TEST_F(InstalledFolder, FirstStartCopiesTheDeliveredListsOnceAndNeverOverwritesThemLater) {
    ProgramFolder first = Folder();
    const Result<void> prepared = first.Prepare();
    ASSERT_TRUE(prepared) << prepared.error().text;
    EXPECT_EQ(ReadFile(first.Database()), "delivered lists");
    // On success, DatabaseMissingMessage adds no path to the plain message.
    EXPECT_EQ(DatabaseMissingMessage(prepared), messages::kDatabaseMissing);
    // New folders are the user's alone; the page files' folder is there for the first harvest.
    EXPECT_EQ(Mode(T() + "/home/.local"), 0700u);
    EXPECT_EQ(Mode(T() + "/home/.local/share/zbg"), 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(T() + "/home/.cache/zbg"));
    // Nothing but the lists is left beside them.
    std::vector<std::string> names;
    // directory_iterator skips "." and "..", so a single name shows that Prepare left no temporary
    // or side file next to the copy.
    for (const auto& entry : std::filesystem::directory_iterator(first.DataFolder())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"zbg_data.db"});

    // The user's refreshed lists stay, whatever the package delivers later.
    WriteFile(first.Database(), "refreshed lists");
    WriteFile(Delivered(), "lists of a newer package");
    ProgramFolder later = Folder();
    // Prepare leaves an existing database alone, so the newer delivered lists are not copied over
    // the refreshed ones.
    ASSERT_TRUE(later.Prepare());
    EXPECT_EQ(ReadFile(later.Database()), "refreshed lists");
    // Once there, the delivered copy is not needed any more.
    std::filesystem::remove(Delivered());
    ProgramFolder withoutDelivered = Folder();
    // An existing database is enough: Prepare succeeds with no delivered copy to read.
    EXPECT_TRUE(withoutDelivered.Prepare());
}

TEST_F(InstalledFolder, AFailedCopyNamesThePathThatFailedOnALineOfItsOwn) {
    // make breaks one thing after the reset below; failed is the path the error must name.
    struct FailedCopy {
        const char* name;
        std::function<void()> make;
        std::string failed;
    };
    const std::vector<FailedCopy> cases = {
        {"no_delivered_lists", [this] { std::filesystem::remove(Delivered()); }, Delivered()},
        {"delivered_lists_a_folder",
         [this] {
             std::filesystem::remove(Delivered());
             // Making a child turns Delivered() into a folder that holds an entry.
             std::filesystem::create_directories(Delivered() + "/x");
         },
         Delivered()},
        // Fails for root too: a file stands where the folder of the lists must go.
        {"data_folder_blocked",
         [this] {
             std::filesystem::create_directories(T() + "/home/.local/share");
             WriteFile(T() + "/home/.local/share/zbg", "");
         },
         T() + "/home/.local/share/zbg"},
    };
    // Each case starts again from no home and a fresh delivered file, so one case's damage does
    // not carry into the next.
    for (const FailedCopy& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(T() + "/home");
        // remove_all rather than remove, because the previous case may have left Delivered() as a
        // folder.
        std::filesystem::remove_all(Delivered());
        WriteFile(Delivered(), "delivered lists");
        c.make();
        ProgramFolder folder = Folder();
        const Result<void> prepared = folder.Prepare();
        ASSERT_FALSE(prepared);
        // The plain missing-database text, a newline, then the failing path; for
        // no_delivered_lists that path is {t}/usr/share/zbg/zbg_data.db.
        const std::string message = std::string(messages::kDatabaseMissing) + "\n" + c.failed;
        EXPECT_EQ(prepared.error(), (Error{ErrorKind::LocalFile, message}));
        EXPECT_EQ(DatabaseMissingMessage(prepared), message);
        // No regular file is left at Database(), so the next Prepare copies again, as the end of
        // this test shows.
        EXPECT_FALSE(std::filesystem::is_regular_file(folder.Database()));
    }
    // Once the delivered lists are back, the same folder prepares and its message names no path.
    std::filesystem::remove_all(T() + "/home");
    std::filesystem::remove_all(Delivered());
    // Prepare is called twice on one const ProgramFolder: a failed call leaves nothing in it that
    // blocks the next.
    const ProgramFolder folder = Folder();
    const Result<void> failed = folder.Prepare();
    ASSERT_FALSE(failed);
    EXPECT_EQ(DatabaseMissingMessage(failed), std::string(messages::kDatabaseMissing) + "\n" + Delivered());
    WriteFile(Delivered(), "delivered lists");
    const Result<void> prepared = folder.Prepare();
    ASSERT_TRUE(prepared) << prepared.error().text;
    EXPECT_EQ(DatabaseMissingMessage(prepared), messages::kDatabaseMissing);
    EXPECT_EQ(ReadFile(folder.Database()), "delivered lists");
}

TEST_F(InstalledFolder, SettingsGoToTheUsersConfigFolderAndMessagesNameThatFile) {
    // Only the config folder is set; data and cache fall back below home.
    const UserEnvironment env{T() + "/home", T() + "/config", "", ""};
    const ProgramFolder folder = Folder(env);
    // SaveBaseUrl makes config/zbg itself, readable by the user alone.
    ASSERT_TRUE(SaveBaseUrl(folder, "http://127.0.0.1:8080/"));
    EXPECT_EQ(Mode(T() + "/config/zbg"), 0700u);
    EXPECT_EQ(ReadBaseUrl(folder), "http://127.0.0.1:8080");
    EXPECT_NE(ReadFile(T() + "/config/zbg/zbg.ini").find("BaseUrl=http://127.0.0.1:8080"), std::string::npos);
    // The user's lists are not needed for that.
    EXPECT_FALSE(std::filesystem::exists(T() + "/home/.local"));

    std::filesystem::remove(folder.Settings());
    // A folder holding an entry now stands where the settings file was, so reading it fails with
    // the message that names the full path.
    std::filesystem::create_directories(folder.Settings() + "/kept");
    EXPECT_EQ(UsableBaseUrl(ReadBaseUrlSetting(folder)).error().text,
              "設定ファイル " + T() +
                  "/config/zbg/zbg.ini が通常のファイルではありません。\n管理者に確認してください。");
}

TEST(PortableFolder, MessagesKeepTheirTextAndNothingIsMadeOutsideTheFolder) {
    const TempFolder root;
    // The portable folder is given directly; the temporary folder already holds db/, which the
    // write of Settings() below needs.
    const ProgramFolder folder(root.Path());
    // The NUL is appended as a char because a string literal would end at it; that byte makes the
    // file count as not text.
    WriteFile(folder.Settings(), std::string("[Site]\r\nBaseUrl=x") + '\0' + "\r\n");
    EXPECT_EQ(UsableBaseUrl(ReadBaseUrlSetting(folder)).error().text,
              "設定ファイル db/zbg.ini がテキストファイルではありません。\n管理者に確認してください。");
    // Without its db/ a portable folder takes no settings: the folder is not made.
    std::filesystem::remove_all(root.File("db"));
    ProgramFolder noDb(root.Path());
    // With no db/ there are no lists to copy, so Prepare still succeeds.
    const Result<void> prepared = noDb.Prepare();
    EXPECT_TRUE(prepared);
    EXPECT_FALSE(noDb.SettingsFolderReady());
    // Saving fails instead of making db/.
    EXPECT_FALSE(SaveBaseUrl(noDb, "https://www.example.jp"));
    EXPECT_FALSE(std::filesystem::exists(root.File("db")));
    EXPECT_EQ(DatabaseMissingMessage(prepared), messages::kDatabaseMissing);
}

} // namespace
} // namespace zbg
