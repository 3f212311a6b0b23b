// The settings file (db/zbg.ini when portable): the user's last criteria, section "Config". Checks
// are kept as one character per tree node or list entry, in display order. The same section
// remembers the output file of the last run started, so an unfinished run can be offered again at
// the next start, the folder of the last file chosen, where the save dialog opens next time, and
// the kind of output chosen there, which it offers next time.

#include "shell/settings.h"

#include <vector>

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QLineEdit>

#include "common/cp932.h"
#include "common/ini.h"
#include "common/program_folder.h"
#include "common/site.h"
#include "common/text.h"
#include "criteria/area_selection.h"
#include "criteria/genre_tree.h"
#include "shell/main_window.h"
#include "widgets/qt_text.h"

namespace zbg {
namespace {

constexpr std::string_view kSection = "Config";
constexpr std::string_view kLastFileKey = "Lastfile";
constexpr std::string_view kLastFolderKey = "Lastdir";
// KindName's spelling; any other value is the default kind.
constexpr std::string_view kOutputKindKey = "OutputKind";

// Checks are kept as "1" (checked) or anything else, one character per node or entry.
std::vector<bool> Marks(const std::string& list) {
    std::vector<bool> marks;
    for (char mark : list) {
        marks.push_back(mark == '1');
    }
    return marks;
}

std::string MarkList(const std::vector<bool>& checks) {
    std::string list;
    for (bool checked : checks) {
        list += checked ? '1' : '0';
    }
    return list;
}

// A file name as the settings file keeps it (UTF-8, CP932 in the file). The file is CP932 text: a
// name that does not survive the round trip, or that the file's lines cannot hold, is forgotten
// (empty) rather than kept as another file's name.
std::string StoredName(const std::string& path) {
    std::string value = QFile::decodeName(QByteArray::fromStdString(path)).toStdString();
    if (QFile::encodeName(FromUtf8(ToUtf8(ToCp932(value)))).toStdString() != path || value != TrimText(value) ||
        value.find_first_of("\r\n") != std::string::npos) {
        value.clear();
    }
    return value;
}

// One value of the section, as the file holds it; empty when there is no file to read.
std::string ReadValue(const ProgramFolder& folder, std::string_view key) {
    IniFile ini;
    if (const Result<bool> loaded = LoadSettingsFile(folder, ini); !loaded || !*loaded) {
        return {};
    }
    return ini.GetString(kSection, key);
}

void WriteValue(const ProgramFolder& folder, std::string_view key, const std::string& value) {
    IniFile ini;
    if (!LoadSettingsForWriting(folder, ini)) {
        return;
    }
    ini.Set(kSection, key, value);
    SaveSettingsQuietly(ini, folder.Settings());
}

} // namespace

void SaveSettingsQuietly(const IniFile& ini, const std::string& path) {
    if (const Result<void> saved = ini.Save(path); !saved) {
        qWarning().noquote() << FromUtf8(saved.error().text);
    }
}

Result<void> MainWindow::LoadSettings() {
    IniFile ini;
    // A file that cannot be read counts as none here; a run or a refresh names it as a set-up error.
    if (const Result<bool> loaded = LoadSettingsFile(Folder(), ini); !loaded || !*loaded) {
        genres_->SelectFirstNode();
        areas_->SelectAreaEntry(0);
        return Ok();
    }
    txtWord->setText(FromUtf8(ini.GetString(kSection, "Word")));
    chkNotrep->setChecked(ToInt(ini.GetString(kSection, "Notrep")) != 0);
    genres_->RestoreChecks(Marks(ini.GetString(kSection, "Ctgrlist")));
    return areas_->RestoreChecks(ToInt(ini.GetString(kSection, "Areasel")), Marks(ini.GetString(kSection, "Arealist")));
}

void MainWindow::SaveSettings() {
    const ProgramFolder& folder = Folder();
    IniFile ini;
    if (!LoadSettingsForWriting(folder, ini)) {
        return;
    }
    ini.Set(kSection, "Word", TrimText(txtWord->text().toStdString()));
    ini.Set(kSection, "Notrep", chkNotrep->isChecked() ? "1" : "0");
    ini.Set(kSection, "Areasel", std::to_string(areas_->AreaBoxIndex()));
    ini.Set(kSection, "Ctgrlist", MarkList(genres_->NodeChecks()));
    ini.Set(kSection, "Arealist", MarkList(areas_->EntryChecks()));
    SaveSettingsQuietly(ini, folder.Settings());
}

std::string MainWindow::RememberedOutput() const {
    return QFile::encodeName(FromUtf8(ReadValue(Folder(), kLastFileKey))).toStdString();
}

void MainWindow::RememberOutput(const std::string& path) {
    WriteValue(Folder(), kLastFileKey, StoredName(path));
}

std::string MainWindow::RememberedFolder() const {
    return QFile::encodeName(FromUtf8(ReadValue(Folder(), kLastFolderKey))).toStdString();
}

void MainWindow::RememberFolder(const std::string& folder) {
    WriteValue(Folder(), kLastFolderKey, StoredName(folder));
}

OutputKind MainWindow::RememberedKind() const {
    return KindFromName(ReadValue(Folder(), kOutputKindKey)).value_or(OutputKind::Sjis);
}

void MainWindow::RememberKind(OutputKind kind) {
    WriteValue(Folder(), kOutputKindKey, std::string(KindName(kind)));
}

} // namespace zbg
