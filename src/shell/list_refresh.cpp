#include "shell/list_refresh.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "common/folder_lock.h"
#include "common/ini.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/retry.h"
#include "common/site.h"
#include "common/stop.h"
#include "common/text.h"
#include "shell/app_title.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "store/database.h"
#include "store/refresh.h"
#include "widgets/qt_text.h"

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

// What the worker runs: the refreshes into db, each list's pages reported through its own callback.
using RefreshJob = std::function<void(Database& db, const RefreshContext& context, const RefreshProgress& areas,
                                      const RefreshProgress& genres)>;

// The settings file could not take the new address: the lists were not kept.
class SettingsNotSaved : public std::runtime_error {
public:
    SettingsNotSaved() : std::runtime_error("settings not saved") {}
};

// The settings file as it is, to be put back when the lists it was saved for were not kept.
class SettingsBefore {
public:
    explicit SettingsBefore(std::string path) : path_(std::move(path)), found_(ini_.Load(path_)) {}

    // A file that cannot be read is no file to write into.
    bool Writable(const ProgramFolder& folder) const {
        std::error_code ec;
        return std::filesystem::is_directory(folder.DataFolder(), ec) &&
               (found_ == IniLoad::Loaded || found_ == IniLoad::Missing);
    }
    void PutBack() const {
        if (found_ == IniLoad::Loaded) {
            ini_.Save(path_);
        } else {
            RemoveFile(path_);
        }
    }

private:
    std::string path_;
    IniFile ini_;
    IniLoad found_;
};

// Runs job on a worker thread behind the progress dialog, and tells how it ended.
ListRefreshEnd RunRefresh(QWidget* parent, const ProgramFolder& folder, const std::string& baseUrl, Dialogs& dialogs,
                          RetryClock* retryClock, const RefreshJob& job) {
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
    context.baseUrl = baseUrl;
    context.stop = &stop;
    context.retryClock = retryClock;
    // The countdown takes the progress text's place; the bar stays where the pages left it.
    context.countdown = [&handover](int secondsLeft, int retry) {
        const std::string text = Utf8ToCp932(RetryCountdownText(secondsLeft, retry));
        const std::lock_guard lock(handover.mutex);
        handover.text = text;
    };
    // Joined on every way out of this function.
    std::jthread worker([&handover, &context, &databasePath, &job] {
        // The bar runs over the prefecture pages, then the genre pages.
        const auto reporter = [&handover](int offset) {
            return [&handover, offset](const std::string& text) {
                const std::lock_guard lock(handover.mutex);
                handover.text = text;
                handover.value = offset + PageNumber(text);
            };
        };
        std::exception_ptr error;
        bool stopped = false;
        try {
            Database db(databasePath);
            job(db, context, reporter(0), reporter(kPrefectureCount));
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
        try {
            std::rethrow_exception(handover.error);
        } catch (const SettingsNotSaved&) {
            dialogs.Information(parent, FromUtf8(folder.NameSettingsIn(messages::kSettingsNotWritten)), FromUtf8(messages::kErrorCaption));
        } catch (...) {
            ShowException(dialogs, handover.error);
        }
        return ListRefreshEnd::Failed;
    }
    dialogs.Message(parent, FromUtf8(messages::kRefreshDone));
    return ListRefreshEnd::Done;
}

} // namespace

ListRefreshEnd RefreshLists(QWidget* parent, const ProgramFolder& folder, Dialogs& dialogs, RetryClock* retryClock) {
    const BaseUrlSetting setting = ReadBaseUrlSetting(folder);
    if (const std::string error = BaseUrlSetupError(setting); !error.empty()) {
        dialogs.Information(parent, QString::fromStdString(error), FromUtf8(messages::kSetupErrorCaption));
        return ListRefreshEnd::Refused;
    }
    // Each list on its own: a failure in the genres keeps the sub-areas just fetched.
    return RunRefresh(
        parent, folder, setting.url, dialogs, retryClock,
        [](Database& db, const RefreshContext& context, const RefreshProgress& areas, const RefreshProgress& genres) {
            RefreshAreas(db, context, areas);
            RefreshGenres(db, context, genres);
        });
}

ListRefreshEnd RefreshListsFrom(QWidget* parent, const ProgramFolder& folder, const std::string& baseUrl,
                                Dialogs& dialogs, RetryClock* retryClock) {
    const std::string address = NormalizeBaseUrl(baseUrl);
    const SettingsBefore before(folder.Settings());
    if (address.empty()) {
        dialogs.Information(parent, FromUtf8(messages::kBadSiteAddress), FromUtf8(messages::kInputErrorCaption));
        return ListRefreshEnd::Refused;
    }
    // Known before a page is fetched: the address could not be kept with the lists.
    if (!before.Writable(folder)) {
        dialogs.Information(parent, FromUtf8(folder.NameSettingsIn(messages::kSettingsNotWritten)), FromUtf8(messages::kErrorCaption));
        return ListRefreshEnd::Refused;
    }
    return RunRefresh(parent, folder, address, dialogs, retryClock,
                      [&folder, &address, &before](Database& db, const RefreshContext& context,
                                                   const RefreshProgress& areas, const RefreshProgress& genres) {
                          bool saved = false;
                          try {
                              // The address is saved last, while both lists can still be rolled back.
                              RefreshBothLists(db, context, areas, genres, [&folder, &address, &saved] {
                                  if (!SaveBaseUrl(folder, address)) {
                                      throw SettingsNotSaved();
                                  }
                                  saved = true;
                              });
                          } catch (...) {
                              // The lists were not kept after all: nor is the address they came from.
                              if (saved) {
                                  before.PutBack();
                              }
                              throw;
                          }
                      });
}

} // namespace zbg
