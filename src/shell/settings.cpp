// The settings file: the user's last criteria, section "Config" of db/zbg.ini. Checks are kept as
// one character per tree node or list entry, in display order. The same section remembers the output
// file of the last run started, so an unfinished run can be offered again at the next start.

#include <filesystem>
#include <system_error>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "common/ini.h"
#include "common/program_folder.h"
#include "common/text.h"
#include "shell/controls.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"

namespace zbg {
namespace {

constexpr std::string_view kSection = "Config";
constexpr std::string_view kLastFileKey = "Lastfile";

bool Marked(const std::string& list, std::size_t i) {
    return i < list.size() && list[i] == '1';
}

// The file as it is before keys are written to it; false when nothing may be written: without the
// "db" folder, or when a file is there that cannot be read (it is left alone rather than replaced
// by our keys only).
bool LoadForWriting(const ProgramFolder& folder, IniFile& ini) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder.DataFolder(), ec)) {
        return false;
    }
    const IniLoad found = ini.Load(folder.Settings());
    return found == IniLoad::Loaded || found == IniLoad::Missing;
}

} // namespace

void MainWindow::LoadSettings() {
    IniFile ini;
    // A file that cannot be read counts as none here; a run or a refresh names it as a set-up error.
    if (ini.Load(SettingsPath()) != IniLoad::Loaded) {
        SelectFirstNode();
        SelectAreaEntry(0);
        return;
    }

    txtWord->setText(FromCp932(ini.GetString(kSection, "Word")));
    chkNotrep->setChecked(ToInt(ini.GetString(kSection, "Notrep")) != 0);

    const std::vector<QTreeWidgetItem*> nodes = Nodes();
    std::size_t selected = 0;
    const std::string genres = ini.GetString(kSection, "Ctgrlist");
    if (!genres.empty()) {
        bool partial = false;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (Marked(genres, i)) {
                SetNodeCheck(nodes[i], true);
            } else {
                partial = true;
            }
        }
        if (partial) {
            // A genre chosen only in part is opened, so its checked sub-genres can be seen.
            for (QTreeWidgetItem* node : nodes) {
                QTreeWidgetItem* parent = node->parent();
                if (parent != nullptr && IsNodeChecked(node) && !IsNodeChecked(parent)) {
                    parent->setExpanded(true);
                }
            }
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (IsNodeChecked(nodes[i])) {
                    selected = i;
                    break;
                }
            }
        } else {
            // With its handler: every node is checked again.
            chkItem->setChecked(true);
        }
    }
    if (selected < nodes.size()) {
        TreeView->setCurrentItem(nodes[selected]);
    }

    // A hand-edited number beyond the list counts as all prefectures.
    const int area = ToInt(ini.GetString(kSection, "Areasel"));
    if (area > 0 && area < cmbArea->count()) {
        cmbArea->setCurrentIndex(area);
        LoadAreaList();
    }

    int current = 0;
    const std::string areas = ini.GetString(kSection, "Arealist");
    if (!areas.empty()) {
        bool partial = false;
        {
            const QSignalBlocker byCode(clstArea);
            for (int i = 0; i < clstArea->count(); ++i) {
                if (Marked(areas, static_cast<std::size_t>(i))) {
                    clstArea->item(i)->setCheckState(Qt::Checked);
                } else {
                    partial = true;
                }
            }
        }
        if (partial) {
            for (int i = 0; i < clstArea->count(); ++i) {
                if (clstArea->item(i)->checkState() == Qt::Checked) {
                    current = i;
                    break;
                }
            }
        } else {
            // With its handler: every entry is checked again and the list gets the focus.
            chkArea->setChecked(true);
        }
    }
    SelectAreaEntry(current);
}

void MainWindow::SaveSettings() {
    const ProgramFolder folder(Folder());
    IniFile ini;
    if (!LoadForWriting(folder, ini)) {
        return;
    }
    std::string genres;
    for (QTreeWidgetItem* node : Nodes()) {
        genres += IsNodeChecked(node) ? '1' : '0';
    }
    std::string areas;
    for (int i = 0; i < clstArea->count(); ++i) {
        areas += clstArea->item(i)->checkState() == Qt::Checked ? '1' : '0';
    }
    ini.Set(kSection, "Word", TrimText(ToCp932(txtWord->text())));
    ini.Set(kSection, "Notrep", chkNotrep->isChecked() ? "1" : "0");
    ini.Set(kSection, "Areasel", std::to_string(cmbArea->currentIndex()));
    ini.Set(kSection, "Ctgrlist", genres);
    ini.Set(kSection, "Arealist", areas);
    // Write errors go unreported, as with the system's profile functions.
    ini.Save(folder.Settings());
}

std::string MainWindow::RememberedOutput() const {
    IniFile ini;
    if (ini.Load(SettingsPath()) != IniLoad::Loaded) {
        return {};
    }
    return QFile::encodeName(FromCp932(ini.GetString(kSection, kLastFileKey))).toStdString();
}

void MainWindow::RememberOutput(const std::string& path) {
    const ProgramFolder folder(Folder());
    IniFile ini;
    if (!LoadForWriting(folder, ini)) {
        return;
    }
    // The file is CP932 text: a name that does not survive the round trip, or that the file's lines
    // cannot hold, is forgotten rather than kept as another file's name.
    std::string value = ToCp932(QFile::decodeName(QByteArray::fromStdString(path)));
    if (QFile::encodeName(FromCp932(value)).toStdString() != path || value != TrimText(value) ||
        value.find_first_of("\r\n") != std::string::npos) {
        value.clear();
    }
    ini.Set(kSection, kLastFileKey, value);
    ini.Save(folder.Settings());
}

} // namespace zbg
