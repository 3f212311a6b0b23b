// The two hidden buttons that rebuild the master lists from the site.

#include <QCoreApplication>

#include "common/folder_lock.h"
#include "common/messages.h"
#include "common/site.h"
#include "shell/controls.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/run_control.h"
#include "store/refresh.h"

namespace zbg {
namespace {

using RefreshCommand = void (*)(Database&, const RefreshContext&, const RefreshProgress&);

void RunRefresh(MainWindow& window, RefreshCommand command) {
    RefreshContext context;
    context.programFolder = window.Folder();
    const BaseUrlSetting setting = ReadBaseUrlSetting(context.programFolder);
    context.baseUrl = setting.url;
    // Without the site's address every fetch fails, and the table would be emptied for nothing.
    if (const std::string error = BaseUrlSetupError(setting); !error.empty()) {
        window.Dlg().Information(&window, QString::fromStdString(error), FromUtf8(messages::kSetupErrorCaption));
        return;
    }
    // A run of this window or a zbg-harvest in this folder would write the same database.
    const FolderLock lock(context.programFolder);
    if (!lock.Held()) {
        window.Dlg().Information(&window, FromUtf8(messages::kFolderBusy), FromUtf8(messages::kErrorCaption));
        return;
    }
    // A failure leaves the lists as they were and reaches the general error display.
    StatusLabel* status = window.Run().Widgets().lblStatus;
    command(window.Db(), context, [status](const std::string& text) {
        status->SetCaption(FromCp932(text));
        status->repaint();
        QCoreApplication::processEvents();
    });
    window.Dlg().Message(&window, FromUtf8(messages::kRefreshDone));
}

} // namespace

void MainWindow::btnUpdateAreaClick() {
    RunRefresh(*this, &RefreshAreas);
}

void MainWindow::btnUpdateGunreClick() {
    RunRefresh(*this, &RefreshGenres);
}

} // namespace zbg
