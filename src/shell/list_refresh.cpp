#include "shell/list_refresh.h"

#include <exception>
#include <mutex>
#include <thread>

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "common/folder_lock.h"
#include "common/messages.h"
#include "common/retry.h"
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

// The page number of a progress text "n/total 取得".
int PageNumber(const std::string& text) {
    return ToInt(text.substr(0, text.find('/')));
}

// What the worker hands to the window's thread, which looks at it on a timer: the last progress
// text and, once, how it ended.
struct Handover {
    std::mutex mutex;
    std::string text; // CP932: the last page's progress or the countdown; empty until the first
    int value = 0;
    bool ended = false;
    std::exception_ptr error;
    bool stopped = false;
};

// How often the window's thread looks at the handover.
constexpr int kPollMs = 30;

} // namespace

ListRefreshEnd RefreshLists(QWidget* parent, const ProgramFolder& folder, Dialogs& dialogs, RetryClock* retryClock) {
    const BaseUrlSetting setting = ReadBaseUrlSetting(folder);
    if (const std::string error = BaseUrlSetupError(setting); !error.empty()) {
        dialogs.Information(parent, QString::fromStdString(error), FromUtf8(messages::kSetupErrorCaption));
        return ListRefreshEnd::Refused;
    }
    const std::string databasePath = folder.Database();
    // Held on this thread until the worker has ended: a run or a zbg-harvest would share the page file.
    const FolderLock folderLock(folder);
    if (!folderLock.Held()) {
        dialogs.Information(parent, FromUtf8(messages::kFolderBusy), FromUtf8(messages::kErrorCaption));
        return ListRefreshEnd::Refused;
    }

    QProgressDialog progress(parent);
    progress.setWindowTitle(QString::fromUtf8(kAppTitle));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    // The bar runs over the prefecture pages, then the genre pages.
    progress.setRange(0, kPrefectureCount + kGenreCount);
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

    Handover handover;
    RefreshContext context;
    context.programFolder = folder;
    context.baseUrl = setting.url;
    context.stop = &stop;
    context.retryClock = retryClock;
    // The countdown takes the progress text's place; the bar stays where the pages left it.
    context.countdown = [&handover](int secondsLeft, int retry) {
        const std::string text = Utf8ToCp932(RetryCountdownText(secondsLeft, retry));
        const std::lock_guard lock(handover.mutex);
        handover.text = text;
    };
    // Joined on every way out of this function.
    std::jthread worker([&handover, &context, &databasePath] {
        int offset = 0;
        const RefreshProgress report = [&handover, &offset](const std::string& text) {
            const std::lock_guard lock(handover.mutex);
            handover.text = text;
            handover.value = offset + PageNumber(text);
        };
        std::exception_ptr error;
        bool stopped = false;
        try {
            Database db(databasePath);
            RefreshAreas(db, context, report);
            offset = kPrefectureCount;
            RefreshGenres(db, context, report);
        } catch (const RefreshError& e) {
            stopped = e.Fault() == RefreshFault::Stopped;
            error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(handover.mutex);
        handover.error = error;
        handover.stopped = stopped;
        handover.ended = true;
    });

    QEventLoop loop;
    QTimer poll;
    std::string shown;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        std::string text;
        int value = 0;
        bool ended = false;
        {
            // Taken and let go before the dialog updates: a modal dialog's setValue processes events.
            const std::lock_guard lock(handover.mutex);
            text = handover.text;
            value = handover.value;
            ended = handover.ended;
        }
        if (text != shown) {
            shown = text;
            progress.setLabelText(FromCp932(shown));
            progress.setValue(value);
        }
        if (ended) {
            loop.quit();
        }
    });
    poll.start(kPollMs);
    loop.exec();
    poll.stop();
    worker.join();
    progress.hide();

    // The worker has been joined: what it left needs no lock any more.
    if (handover.stopped) {
        return ListRefreshEnd::Cancelled;
    }
    if (handover.error) {
        ShowException(dialogs, handover.error);
        return ListRefreshEnd::Failed;
    }
    dialogs.Message(parent, FromUtf8(messages::kRefreshDone));
    return ListRefreshEnd::Done;
}

} // namespace zbg
