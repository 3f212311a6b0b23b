#include "shell/list_refresh.h"

#include <exception>
#include <thread>

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>

#include "common/folder_lock.h"
#include "common/site.h"
#include "common/stop.h"
#include "common/text.h"
#include "shell/app_title.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/qt_text.h"
#include "store/database.h"
#include "store/refresh.h"

namespace zbg {
namespace {

// The bar runs over the prefecture pages, then the genre pages.
constexpr int kPrefecturePages = 47;
constexpr int kGenrePages = 17;

// The page number of a progress text "n/total 取得".
int PageNumber(const std::string& text) {
    return ToInt(text.substr(0, text.find('/')));
}

// How the worker ended, read on the window's thread after it has.
struct WorkerEnd {
    std::exception_ptr error;
    bool stopped = false;
};

} // namespace

ListRefreshEnd RefreshLists(QWidget* parent, const std::string& programFolder, Dialogs& dialogs) {
    const BaseUrlSetting setting = ReadBaseUrlSetting(programFolder);
    if (const std::string error = BaseUrlSetupError(setting); !error.empty()) {
        dialogs.Information(parent, QString::fromStdString(error), QStringLiteral("設定エラー"));
        return ListRefreshEnd::Refused;
    }
    const std::string databasePath = programFolder + "db/zbg_data.db";
    // Held on this thread until the worker has ended: a run or a zbg-harvest would share the page file.
    const FolderLock lock(databasePath);
    if (!lock.Held()) {
        dialogs.Information(parent, QString::fromUtf8(kFolderBusyMessage), QStringLiteral("Error"));
        return ListRefreshEnd::Refused;
    }

    QProgressDialog progress(parent);
    progress.setWindowTitle(QString::fromUtf8(kAppTitle));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setRange(0, kPrefecturePages + kGenrePages);
    progress.setValue(0);
    auto* cancel = new QPushButton(QProgressDialog::tr("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    progress.setCancelButton(cancel);
    // Cancel, Esc and the close button stop the worker, and the dialog stays until it has ended,
    // so the lists are settled when it goes.
    QObject::disconnect(&progress, &QProgressDialog::canceled, &progress, &QProgressDialog::cancel);
    StopFlag stop;
    const auto requestStop = [&stop, &progress, cancel] {
        stop.RequestStop();
        cancel->setEnabled(false);
        progress.show();
    };
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, requestStop);
    QObject::connect(&progress, &QDialog::rejected, &progress, requestStop);
    progress.show();

    QEventLoop loop;
    WorkerEnd end;
    RefreshContext context;
    context.programFolder = programFolder;
    context.baseUrl = setting.url;
    context.stop = &stop;
    std::thread worker([&] {
        int offset = 0;
        // Texts go to the dialog through its own thread's queue; the dialog outlives the worker.
        const RefreshProgress report = [&progress, &offset](const std::string& text) {
            const QString label = FromCp932(text);
            const int value = offset + PageNumber(text);
            QMetaObject::invokeMethod(
                &progress,
                [&progress, label, value] {
                    progress.setLabelText(label);
                    progress.setValue(value);
                },
                Qt::QueuedConnection);
        };
        try {
            Database db(databasePath);
            RefreshAreas(db, context, report);
            offset = kPrefecturePages;
            RefreshGenres(db, context, report);
        } catch (const RefreshError& error) {
            end.stopped = error.Fault() == RefreshFault::Stopped;
            end.error = std::current_exception();
        } catch (...) {
            end.error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    progress.hide();

    if (end.stopped) {
        return ListRefreshEnd::Cancelled;
    }
    if (end.error) {
        ShowException(dialogs, end.error);
        return ListRefreshEnd::Failed;
    }
    dialogs.Message(parent, QStringLiteral("完了"));
    return ListRefreshEnd::Done;
}

} // namespace zbg
