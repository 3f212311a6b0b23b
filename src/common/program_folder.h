#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zbg {

// The variables the per-user places are found from.
struct UserEnvironment {
    std::string home;       // HOME, or the user's home from the password database when HOME is unset
    std::string configHome; // XDG_CONFIG_HOME
    std::string dataHome;   // XDG_DATA_HOME
    std::string cacheHome;  // XDG_CACHE_HOME
    static UserEnvironment OfProcess();
};

// The name messages give the settings file in a portable folder.
inline constexpr std::string_view kPortableSettingsName = "db/zbg.ini";

// Where the program's files lie; every file is named here. Two layouts:
// - portable: one folder holds everything, with the lists and settings in its "db/" (the
//   executable's folder when "db/" lies beside it, or the folder zbg-harvest's --folder and the
//   tests name);
// - installed (an executable in <prefix>/bin without "db/" beside it): per user, after the XDG base
//   directories, the lists copied at first start from the delivered <prefix>/share/zbg/zbg_data.db.
class ProgramFolder {
public:
    ProgramFolder() = default;
    // A portable folder; a trailing '/' is added when the path lacks one.
    explicit ProgramFolder(std::string path);
    // The layout of an executable in executableFolder.
    static ProgramFolder ForExecutableIn(const std::string& executableFolder, const UserEnvironment& env);
    // The layout of the running executable, in the process's environment.
    static ProgramFolder OfExecutable();

    bool Installed() const { return installed_; }
    // Portable: the folder; installed: the folder of the user's lists. With its trailing '/'.
    const std::string& Path() const { return path_; }
    // The database's folder; the folder lock is taken on it.
    std::string DataFolder() const { return installed_ ? path_ : path_ + "db/"; }
    std::string Database() const { return DataFolder() + "zbg_data.db"; }
    std::string SettingsFolder() const { return installed_ ? configFolder_ : path_ + "db/"; }
    std::string Settings() const { return SettingsFolder() + "zbg.ini"; }
    // A harvest's page file and a master refresh's: apart, as a refresh may run beside a harvest.
    std::string RunPageFile() const { return installed_ ? cacheFolder_ + "tmp.dat" : path_ + "db/tmp.dat"; }
    std::string RefreshPageFile() const { return installed_ ? cacheFolder_ + "refresh.dat" : path_ + "tmp.dat"; }
    // Installed only: the read-only copy of the lists the package delivers.
    const std::string& DeliveredDatabase() const { return delivered_; }

    // The settings file as messages name it: "db/zbg.ini" when portable, its full path when installed.
    std::string SettingsName() const;
    // message with "db/zbg.ini" replaced by SettingsName().
    std::string NameSettingsIn(std::string_view message) const;

    // Whether the settings file may be written: a portable folder needs its "db/"; installed, the
    // settings folder is made when it is missing. False when neither is so.
    bool SettingsFolderReady() const;

    // Installed: makes the user's folders and, when the user has no lists yet, copies the delivered
    // ones. Portable: nothing to do. A failure is a LocalFile error whose text is the missing-database
    // message with the file or folder that failed on a line of its own.
    Result<void> Prepare() const;

private:
    Result<void> PrepareLists() const;

    bool installed_ = false;
    std::string path_;
    std::string configFolder_;
    std::string cacheFolder_;
    std::string delivered_;
};

// The missing-database message for a folder without its lists: a failed Prepare's own text, which
// names the path that failed, or the message alone after a Prepare that succeeded.
std::string DatabaseMissingMessage(const Result<void>& prepared);

} // namespace zbg
