// Area selection: the drop-down list picks all prefectures or one prefecture, the check list
// below shows its entries, chkArea checks or clears them all.

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>

#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/update_guard.h"
#include "store/database.h"

namespace zbg {

void MainWindow::LoadAreaList() {
    const int mode = cmbArea->currentIndex();
    if (!DbFound || mode < 0) {
        return;
    }
    const QSignalBlocker byCode(clstArea);
    clstArea->clear();
    const UpdateGuard suspended(clstArea);
    const std::vector<std::string> names = mode == 0 ? Db().ReadPrefectureNames() : Db().ReadSubAreaNames(mode);
    for (const std::string& name : names) {
        auto* entry = new QListWidgetItem(FromCp932(name), clstArea);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
}

void MainWindow::cmbAreaClick() {
    LoadAreaList();
    // With the handler attached: a checked box clears the new list through chkAreaClick.
    chkArea->setChecked(false);
    if (clstArea->count() > 0) {
        clstArea->setCurrentRow(0);
    }
    clstArea->setFocus();
}

void MainWindow::chkAreaClick() {
    if (clstArea->count() == 0) {
        return;
    }
    const Qt::CheckState state = chkArea->isChecked() ? Qt::Checked : Qt::Unchecked;
    {
        const QSignalBlocker byCode(clstArea);
        for (int i = 0; i < clstArea->count(); ++i) {
            clstArea->item(i)->setCheckState(state);
        }
    }
    clstArea->setFocus();
}

void MainWindow::clstAreaClickCheck() {
    bool anyUnchecked = false;
    for (int i = 0; i < clstArea->count() && !anyUnchecked; ++i) {
        anyUnchecked = clstArea->item(i)->checkState() == Qt::Unchecked;
    }
    // Detached, so the entries stay as the user left them.
    if (chkArea->isChecked() && anyUnchecked) {
        SetCheckedDetached(chkArea, false);
    } else if (!chkArea->isChecked() && !anyUnchecked) {
        SetCheckedDetached(chkArea, true);
    }
}

void MainWindow::SelectAreaEntry(int row) {
    if (row >= 0 && row < clstArea->count()) {
        clstArea->setCurrentRow(row);
    }
}

} // namespace zbg
