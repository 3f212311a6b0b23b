// The master lists fetched from the site from the window: the start-up question when they are
// missing, the context menu (the lists again, or from another site address) and the two hidden
// buttons. The fetch itself is list_refresh.cpp's.

#include <set>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>

#include "common/site.h"
#include "criteria/area_selection.h"
#include "criteria/genre_tree.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/list_refresh.h"
#include "shell/main_window.h"
#include "shell/run_control.h"
#include "shell/site_address_dialog.h"
#include "store/database.h"
#include "widgets/controls.h"

namespace zbg {

Result<bool> MainWindow::ListsMissing() {
    const Result<bool> subAreas = Db().SubAreasListed();
    if (!subAreas) {
        return Failure(subAreas.error());
    }
    if (!*subAreas) {
        return true;
    }
    const Result<std::vector<DishRow>> dishes = Db().ReadDishRows();
    if (!dishes) {
        return Failure(dishes.error());
    }
    return dishes->empty();
}

void MainWindow::OfferListFetch() {
    // A database that cannot be read said so as the window was made; a fetch would not mend it.
    if (const Result<bool> missing = ListsMissing(); !missing || !*missing) {
        return;
    }
    if (Dlg().Question(this, QStringLiteral("店舗地域・料理ジャンルの一覧がまだありません。\nサイトから取得しますか？"),
                       QStringLiteral("一覧の取得"), false)) {
        actUpdateListsExecute();
    }
}

void MainWindow::actUpdateListsExecute() {
    // The run reads the lists and holds the folder: the entry is disabled meanwhile, this is the net.
    if (Run().InRun()) {
        return;
    }
    // Only an address that is missing is asked for, and the dialog fetches the lists itself: a
    // settings file that cannot be read is named by the refresh as a set-up error.
    const BaseUrlSetting setting = ReadBaseUrlSetting(Folder());
    const bool fileUsable = setting.file.has_value();
    if (fileUsable && setting.url.empty()) {
        actSiteAddressExecute();
        return;
    }
    // The progress dialog is application modal: no run can start before it has gone. Whatever the
    // end, each list is whole, old or new.
    if (RefreshLists(this, Folder(), Dlg(), Run().Fetching()) != ListRefreshEnd::Refused) {
        ReloadLists();
    }
}

void MainWindow::actSiteAddressExecute() {
    if (Run().InRun()) {
        return;
    }
    // Both lists or neither: only when they came from the new address are they shown again.
    if (AskSiteAddress(this, Folder(), Dlg(), Run().Fetching())) {
        ReloadLists();
    }
}

void MainWindow::btnUpdateAreaClick() {
    actUpdateListsExecute();
}

void MainWindow::btnUpdateGunreClick() {
    actUpdateListsExecute();
}

void MainWindow::ReloadLists() {
    // What is checked now, by what it is rather than where it stands: the lists may have changed.
    std::set<QString> checkedEntries;
    for (int i = 0; i < clstArea->count(); ++i) {
        if (clstArea->item(i)->checkState() == Qt::Checked) {
            checkedEntries.insert(clstArea->item(i)->text());
        }
    }
    std::set<std::string> checkedNodes;
    const std::vector<bool> nodeChecks = genres_->NodeChecks();
    const std::vector<std::string> oldIds = genres_->NodeIds();
    for (std::size_t i = 0; i < oldIds.size() && i < nodeChecks.size(); ++i) {
        if (nodeChecks[i]) {
            checkedNodes.insert(oldIds[i]);
        }
    }

    // The all boxes follow what is restored.
    SetCheckedDetached(chkArea, false);
    SetCheckedDetached(chkItem, false);
    // A failure is shown and ends the reload, as it ends any handler.
    if (Result<void> loaded = areas_->LoadAreaList(); !loaded) {
        ShowError(Dlg(), loaded.error());
        return;
    }
    std::vector<bool> entryMarks;
    for (int i = 0; i < clstArea->count(); ++i) {
        entryMarks.push_back(checkedEntries.count(clstArea->item(i)->text()) > 0);
    }
    if (Result<void> restored = areas_->RestoreChecks(cmbArea->currentIndex(), entryMarks); !restored) {
        ShowError(Dlg(), restored.error());
        return;
    }
    if (Result<void> loaded = genres_->LoadDishTree(Db()); !loaded) {
        ShowError(Dlg(), loaded.error());
        return;
    }
    std::vector<bool> nodeMarks;
    for (const std::string& id : genres_->NodeIds()) {
        nodeMarks.push_back(checkedNodes.count(id) > 0);
    }
    genres_->RestoreChecks(nodeMarks);
}

} // namespace zbg
