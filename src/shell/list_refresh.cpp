#include "shell/list_refresh.h"

#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>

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
#include "shell/post_to_owner.h"
#include "shell/settings.h"
#include "store/database.h"
#include "store/refresh.h"
#include "widgets/qt_text.h"

namespace zbg {
namespace {

// The page number of a progress text "n/total 取得".
int PageNumber(const std::string& text) {
    return ToInt(text.substr(0, text.find('/')));
}

// How a refresh job failed: its error, and whether that was the settings file refusing the new
// address (the lists were then not kept), which is shown in a box of its own.
struct RefreshFailure {
    Error error;
    bool settingsNotSaved = false;
};

// How a refresh job ended: nothing on success.
using RefreshEnd = std::optional<RefreshFailure>;

RefreshEnd EndOf(const Result<void>& done) {
    return done ? RefreshEnd() : RefreshEnd(RefreshFailure{done.error()});
}

// What the worker runs: the refreshes into db, each list's pages reported through its own callback.
using RefreshJob = std::function<RefreshEnd(Database& db, const RefreshContext& context, const RefreshProgress& areas,
                                            const RefreshProgress& genres)>;

// The settings file as it is, to be put back when the lists it was saved for were not kept.
class SettingsBefore {
public:
    // Loaded as every writer of the settings file loads it: the same rule SaveBaseUrl applies later.
    explicit SettingsBefore(const ProgramFolder& folder)
        : path_(folder.Settings()), found_(LoadSettingsForWriting(folder, ini_)) {}

    bool Writable() const { return found_.has_value(); }
    // The refresh's own error is what the user is shown; a file not put back goes to the log.
    void PutBack() const {
        if (!found_ || !*found_) {
            RemoveFile(path_);
        } else {
            SaveSettingsQuietly(ini_, path_);
        }
    }

private:
    std::string path_;
    IniFile ini_;
    Result<bool> found_;
};

// Asks the worker to stop before it is joined, so that no join waits for a page.
class StopAndJoin {
public:
    StopAndJoin(StopFlag& stop, std::thread& worker) : stop_(stop), worker_(worker) {}
    ~StopAndJoin() { Now(); }
    StopAndJoin(const StopAndJoin&) = delete;
    StopAndJoin& operator=(const StopAndJoin&) = delete;

    void Now() const {
        if (worker_.joinable()) {
            stop_.RequestStop();
            worker_.join();
        }
    }

private:
    StopFlag& stop_;
    std::thread& worker_;
};

// Runs job on a worker thread behind the progress dialog, and tells how it ended.
ListRefreshEnd RunRefresh(QWidget* parent, const ProgramFolder& folder, const std::string& baseUrl, Dialogs& dialogs,
                          const FetchTuning& fetch, const RefreshJob& job) {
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
    // As wide as its widest text, the countdown with three digits of seconds, from the start: the
    // dialog would otherwise grow to the right when that text comes.
    progress.setLabelText(FromUtf8(RetryCountdownText(888, kMaxRetries)));
    progress.setMinimumWidth(progress.sizeHint().width());
    progress.setLabelText(QString());
    progress.show();
    CentreOver(progress, parent);

    // The dialog's progress and the end come posted to the dialog's thread, in the order sent.
    QEventLoop loop;
    OwnerQueue owner;
    const auto showProgress = [&owner, &progress](const std::string& text, int value) {
        owner.Post([&progress, text, value] {
            progress.setLabelText(FromUtf8(text));
            if (value >= 0) {
                progress.setValue(value);
            }
        });
    };
    // Written on the worker's thread before its end is posted, read once it was joined.
    RefreshEnd end;
    RefreshContext context;
    context.programFolder = folder;
    context.baseUrl = baseUrl;
    context.stop = &stop;
    context.limits = fetch.limits;
    context.retryClock = fetch.retryClock;
    // The countdown takes the progress text's place; the bar stays where the pages left it.
    context.countdown = [&showProgress](int secondsLeft, int retry) {
        showProgress(RetryCountdownText(secondsLeft, retry), -1);
    };
    std::thread worker([&owner, &loop, &end, &showProgress, &context, &databasePath, &job] {
        // The bar runs over the prefecture pages, then the genre pages.
        const auto reporter = [&showProgress](int offset) {
            return [&showProgress, offset](const std::string& text) { showProgress(text, offset + PageNumber(text)); };
        };
        Database db(databasePath);
        end = job(db, context, reporter(0), reporter(kPrefectureCount));
        owner.Post([&loop] { loop.quit(); });
    });
    // Stopped and joined on every way out of this function. The loop also ends early when the
    // program is quit (SIGTERM closes the window): the worker may then still be waiting for a page
    // and would hold the join until that page gave up.
    const StopAndJoin joined(stop, worker);
    loop.exec();
    joined.Now();
    progress.hide();

    // The worker has been joined: what it left is this thread's now.
    if (end) {
        if (end->error.kind == ErrorKind::Stopped) {
            return ListRefreshEnd::Cancelled;
        }
        if (end->settingsNotSaved) {
            dialogs.Information(parent, FromUtf8(end->error.text), FromUtf8(messages::kErrorCaption));
        } else {
            ShowError(dialogs, end->error);
        }
        return ListRefreshEnd::Failed;
    }
    dialogs.Message(parent, FromUtf8(messages::kRefreshDone));
    return ListRefreshEnd::Done;
}

} // namespace

ListRefreshEnd RefreshLists(QWidget* parent, const ProgramFolder& folder, Dialogs& dialogs, const FetchTuning& fetch) {
    const BaseUrlSetting setting = ReadBaseUrlSetting(folder);
    if (const Result<std::string> usable = UsableBaseUrl(setting); !usable) {
        dialogs.Information(parent, FromUtf8(usable.error().text), FromUtf8(messages::kSetupErrorCaption));
        return ListRefreshEnd::Refused;
    }
    // Each list on its own: a failure in the genres keeps the sub-areas just fetched.
    return RunRefresh(
        parent, folder, setting.url, dialogs, fetch,
        [](Database& db, const RefreshContext& context, const RefreshProgress& areas, const RefreshProgress& genres) {
            if (Result<void> done = RefreshAreas(db, context, areas); !done) {
                return EndOf(done);
            }
            return EndOf(RefreshGenres(db, context, genres));
        });
}

ListRefreshEnd RefreshListsFrom(QWidget* parent, const ProgramFolder& folder, const std::string& baseUrl,
                                Dialogs& dialogs, const FetchTuning& fetch) {
    const std::string address = NormalizeBaseUrl(baseUrl);
    if (address.empty()) {
        dialogs.Information(parent, FromUtf8(messages::kBadSiteAddress), FromUtf8(messages::kInputErrorCaption));
        return ListRefreshEnd::Refused;
    }
    // Known before a page is fetched: the address could not be kept with the lists.
    const SettingsBefore before(folder);
    if (!before.Writable()) {
        dialogs.Information(parent, FromUtf8(folder.NameSettingsIn(messages::kSettingsNotWritten)),
                            FromUtf8(messages::kErrorCaption));
        return ListRefreshEnd::Refused;
    }
    return RunRefresh(parent, folder, address, dialogs, fetch,
                      [&folder, &address, &before](Database& db, const RefreshContext& context,
                                                   const RefreshProgress& areas, const RefreshProgress& genres) {
                          bool saved = false;
                          bool refused = false;
                          // The address is saved last, while both lists can still be rolled back.
                          const Result<void> done = RefreshBothLists(
                              db, context, areas, genres, [&folder, &address, &saved, &refused]() -> Result<void> {
                                  Result<void> kept = SaveBaseUrl(folder, address);
                                  saved = kept.has_value();
                                  refused = !saved;
                                  return kept;
                              });
                          // The lists were not kept after all: nor is the address they came from.
                          if (!done && saved) {
                              before.PutBack();
                          }
                          RefreshEnd end = EndOf(done);
                          if (end) {
                              end->settingsNotSaved = refused;
                          }
                          return end;
                      });
}

} // namespace zbg
