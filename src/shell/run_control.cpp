// Run control: the start and cancel buttons, the end of a run, and closing the window during one.

#include "shell/run_control.h"

#include <exception>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

#include "common/folder_lock.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/site.h"
#include "harvest/output_path.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/output_types.h"
#include "store/database.h"
#include "taskbar/w7taskbar.h"
#include "widgets/controls.h"
#include "widgets/qt_text.h"

namespace zbg {
namespace {

// The kind a resumed run writes: the one its journal holds, never the save dialog's type.
OutputKind JournaledKind(const ResumeState& resume) {
    return resume.criteria.outputKind;
}

} // namespace

RunControl::RunControl(RunView& view, RunWidgets widgets, const RunTuning& tuning)
    : view_(view), widgets_(widgets), tuning_(tuning) {}

RunControl::~RunControl() {
    Shutdown();
}

// --- From the start button or the offer to resume to the run -----------------------------------

void RunControl::StartClicked() {
    // One run at a time, also while the end of the last one is being shown.
    if (InRun()) {
        return;
    }
    Dialogs& dialogs = view_.Dlg();
    QWidget* window = &view_.Window();
    CrawlCriteria criteria = view_.TakeCriteria();
    if (criteria.checkedAreas.empty()) {
        dialogs.Information(window, FromUtf8(messages::kNoArea), FromUtf8(messages::kErrorCaption));
        return;
    }
    if (criteria.genreSelection.empty()) {
        dialogs.Information(window, FromUtf8(messages::kNoGenre), FromUtf8(messages::kErrorCaption));
        return;
    }
    if (!view_.KeywordFits()) {
        dialogs.Information(window, FromUtf8(messages::kKeywordCharacterError), FromUtf8(messages::kInputErrorCaption));
        return;
    }
    // The run goes to the address checked here, not to one read again later.
    Result<std::string> baseUrl = UsableBaseUrl(ReadBaseUrlSetting(view_.Folder()));
    if (!baseUrl) {
        dialogs.Information(window, FromUtf8(baseUrl.error().text), FromUtf8(messages::kSetupErrorCaption));
        return;
    }
    // A zbg-harvest in this folder would share the page file with the run.
    Result<std::unique_ptr<FolderLock>> folderLock = LockRunFolder(view_.Folder());
    if (!folderLock) {
        ShowRefusal(folderLock.error());
        return;
    }

    // The type chosen last time is chosen again, and the name proposed has its extension.
    const OutputKind lastKind = view_.RememberedKind();
    QString fileName = FromUtf8("ズンベロリスト") + QString::fromLatin1(KindExtension(lastKind));
    if (criteria.areaBoxIndex >= 1) {
        fileName = QString::fromStdString(criteria.prefectureName) + QStringLiteral("_") + fileName;
    }
    // The dialog opens where the last file was saved, as long as that folder is still there.
    QString proposed = fileName;
    if (const std::string folder = view_.RememberedFolder(); !folder.empty()) {
        const QDir last(QFile::decodeName(QByteArray::fromStdString(folder)));
        if (last.exists()) {
            proposed = last.filePath(fileName);
        }
    }
    const SaveChoice chosen =
        dialogs.SaveFileName(window, FromUtf8("取得情報の保存先を指定してください"), proposed, lastKind);
    if (chosen.path.isEmpty()) {
        return;
    }
    view_.RememberFolder(QFile::encodeName(QFileInfo(chosen.path).absolutePath()).toStdString());
    view_.RememberKind(chosen.kind);
    const Result<std::string> name = OutputFileName(QFile::encodeName(chosen.path).toStdString(), chosen.kind);
    if (!name) {
        ShowRefusal(name.error());
        return;
    }
    // Before the question and before an old journal goes: another run may be writing this file.
    Result<std::unique_ptr<OutputLock>> outputLock = LockRunOutput(*name);
    if (!outputLock) {
        ShowRefusal(outputLock.error());
        return;
    }
    // The file the name leads to, whatever other name a run on it was given.
    const std::string outputPath = outputLock.value()->OutputPath();
    // A file whose run did not end: it is continued, or replaced like any other file.
    if (JournalThere(outputPath) && AskResume(outputPath)) {
        Resume(outputPath, std::move(folderLock.value()), std::move(outputLock.value()));
        return;
    }
    Result<RunSetup> setup = PrepareFreshRun(
        outputPath, view_.Folder(), criteria.skipDuplicates ? &view_.Db() : nullptr, std::move(outputLock.value()));
    if (!setup) {
        ShowRefusal(setup.error());
        return;
    }
    criteria.outputPath = setup->outputPath;
    criteria.outputKind = chosen.kind;
    Start(std::move(criteria), std::move(baseUrl.value()), std::move(folderLock.value()), std::move(setup.value()));
}

void RunControl::OfferResume() {
    const std::string path = view_.RememberedOutput();
    if (path.empty() || !JournalThere(path)) {
        return;
    }
    // Held while the user decides, so that no other run takes the file or its journal meanwhile.
    Result<std::unique_ptr<OutputLock>> outputLock = LockRunOutput(path);
    if (!outputLock) {
        ShowRefusal(outputLock.error());
        return;
    }
    const std::string outputPath = outputLock.value()->OutputPath();
    if (AskResume(outputPath)) {
        Resume(outputPath, nullptr, std::move(outputLock.value()));
    } else if (!RemoveJournal(outputPath)) {
        view_.Dlg().Information(&view_.Window(),
                                FromUtf8("前回の取得の途中経過を削除できませんでした。\n"
                                         "ファイルの書き込み権限を確認してください。"),
                                FromUtf8(messages::kErrorCaption));
    }
}

bool RunControl::AskResume(const std::string& outputPath) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(outputPath));
    return view_.Dlg().Question(&view_.Window(),
                                FromUtf8(messages::kResumeQuestionHead) + path + QLatin1Char('\n') +
                                    FromUtf8(messages::kResumeQuestionTail),
                                FromUtf8("取得の再開"), false);
}

void RunControl::Resume(const std::string& outputPath, std::unique_ptr<FolderLock> folderLock,
                        std::unique_ptr<OutputLock> outputLock) {
    if (InRun()) {
        return;
    }
    if (!folderLock) {
        Result<std::unique_ptr<FolderLock>> locked = LockRunFolder(view_.Folder());
        if (!locked) {
            ShowRefusal(locked.error());
            return;
        }
        folderLock = std::move(locked.value());
    }
    Result<RunSetup> setup = PrepareResume(outputPath, view_.Folder(), std::move(outputLock));
    if (!setup) {
        ShowRefusal(setup.error());
        return;
    }
    // The run goes on with what it was started with; the file is the one beside the journal.
    CrawlCriteria criteria = setup->resume->criteria;
    criteria.outputPath = setup->outputPath;
    criteria.outputKind = JournaledKind(*setup->resume);
    // Rows already written name the shops at the address the run started with.
    std::string baseUrl = setup->resume->baseUrl;
    Start(std::move(criteria), std::move(baseUrl), std::move(folderLock), std::move(setup.value()));
}

void RunControl::ShowRefusal(const Error& error) {
    if (error.kind == ErrorKind::Database) {
        // As any other failure of the database: the general error display.
        ShowError(view_.Dlg(), error);
        return;
    }
    view_.Dlg().Information(&view_.Window(), FromUtf8(error.text), FromUtf8(messages::kErrorCaption));
}

void RunControl::Start(CrawlCriteria criteria, std::string baseUrl, std::unique_ptr<FolderLock> folderLock,
                       RunSetup setup) {
    if (!phases_.Start()) {
        return;
    }
    // Remembered before the first row, so an unfinished run is offered again at the next start.
    view_.RememberOutput(criteria.outputPath);
    outputPath_ = criteria.outputPath;
    outputKind_ = criteria.outputKind;
    folderLock_ = std::move(folderLock);
    outputLock_ = std::move(setup.lock);
    std::optional<ResumeState> resume = std::move(setup.resume);
    SetBusyCursor();
    SetRunControls(true);
    QWidget& window = view_.Window();
    QPalette palette = widgets_.lblStatus->palette();
    palette.setColor(QPalette::WindowText, window.palette().color(QPalette::WindowText));
    widgets_.lblStatus->setPalette(palette);
    widgets_.lblStatus->SetCaption(FromUtf8("ページ情報を取得中です。しばらくお待ちください。"));
    window.repaint();

    CrawlSettings settings;
    settings.programFolder = view_.Folder();
    settings.baseUrl = std::move(baseUrl);
    settings.resultPauseMs = tuning_.resultPauseMs;
    settings.shopPauseMs = tuning_.shopPauseMs;
    settings.fetchLimits = tuning_.fetch.limits;
    settings.retryClock = tuning_.fetch.retryClock;
    settings.outputMadeBySetup = setup.outputMadeBySetup;
    // The worker's own connection: the window's only reads while the run writes the duplicate table.
    auto database = std::make_unique<Database>(view_.Db().Path());
    settings.probe = tuning_.probe;
    thread_ = std::make_unique<HarvestWorker>(*this, std::move(database), std::move(criteria), std::move(settings),
                                              std::move(resume));
    thread_->Start();
}

// --- The run under way and its end ---------------------------------------------------------------

void RunControl::Cancel() {
    // Only a crawl still under way takes the question; a confirmed stop takes no second press.
    if (phases_.Current() != RunPhase::Running || phases_.Ended() || !thread_->Running()) {
        return;
    }
    const bool stop = Ask(FromUtf8("取得処理を中断します。\nよろしいですか？"), FromUtf8("中断確認"));
    // The window's events go on under the question: the run may have ended meanwhile (the question
    // was then dismissed), or closing may have been confirmed.
    if (stop && phases_.ConfirmStop()) {
        thread_->RequestStop();
    }
    ShowEndIfDue();
}

bool RunControl::CloseDuringRun() {
    const bool close = Ask(FromUtf8("取得処理の実行中ですが終了しますか？"), FromUtf8("終了確認"));
    if (close && !phases_.ConfirmClose()) {
        // The run is over: close now, as with no run.
        view_.SaveSettings();
        return true;
    }
    if (close && thread_) {
        thread_->RequestStop();
    }
    // The program ends with the run; a run that ended while the question was open shows its end.
    ShowEndIfDue();
    return false;
}

bool RunControl::Ask(const QString& text, const QString& caption) {
    struct OpenQuestion {
        explicit OpenQuestion(int& count) : count_(count) { ++count_; }
        ~OpenQuestion() { --count_; }
        OpenQuestion(const OpenQuestion&) = delete;
        OpenQuestion& operator=(const OpenQuestion&) = delete;
        int& count_;
    } asking(questionsOpen_);
    return view_.Dlg().Question(&view_.Window(), text, caption, false);
}

void RunControl::Shutdown() {
    if (!thread_) {
        return;
    }
    shuttingDown_ = true;
    thread_->RequestStop();
    // The worker never waits for this thread, so it winds down and returns by itself; its reports
    // still queued are dropped with owner_.
    thread_->Join();
    thread_.reset();
    folderLock_.reset();
    outputLock_.reset();
    // No message, no restore of the controls: only what shows outside the window.
    ClearTaskbar();
    RestoreCursor();
}

void RunControl::CollectWorker() {
    if (!thread_ || !phases_.Ended()) {
        return;
    }
    thread_->Join();
    thread_.reset();
    // The worker is done with the page file and the output.
    folderLock_.reset();
    outputLock_.reset();
    phases_.Collected();
}

void RunControl::EndReported(const RunEnd& end) {
    lastEnd_ = end;
    phases_.EndReported();
    if (shuttingDown_) {
        return;
    }
    CollectWorker();
    if (questionsOpen_ > 0) {
        // A question about the running run has nothing left to decide: it makes way for the end,
        // which its handler shows when it returns.
        view_.Dlg().DismissQuestions();
        return;
    }
    ShowEndIfDue();
}

void RunControl::ShowEndIfDue() {
    if (questionsOpen_ > 0) {
        return;
    }
    if (const std::optional<RunPhase> endedIn = phases_.BeginEndShow()) {
        RunFinished(*endedIn);
    }
}

void RunControl::RunFinished(RunPhase endedIn) {
    RestoreCursor();
    view_.Handle([this, endedIn] { ShowEnd(endedIn); });
    if (endedIn == RunPhase::Closing) {
        ClearTaskbar();
        widgets_.btnCancel->setEnabled(false);
        phases_.Finish();
        view_.Handle([this] { view_.SaveSettings(); });
        // Ends the message loop; the window is not closed again, so the settings are saved once.
        QCoreApplication::exit(0);
        return;
    }
    RestoreIdle();
    phases_.Finish();
}

void RunControl::ShowEnd(RunPhase endedIn) {
    Dialogs& dialogs = view_.Dlg();
    const RunEnd& end = lastEnd_;
    // A fault shows in every phase; the run was cut short and says nothing more. Nothing of its
    // progress stays behind the box, as after any end that has gone wrong.
    if (end.error) {
        ClearProgress();
        if (end.error->kind == ErrorKind::Database || end.error->kind == ErrorKind::Unforeseen) {
            ShowError(dialogs, *end.error);
        } else {
            dialogs.Information(&view_.Window(), FromUtf8(end.error->text), FromUtf8(messages::kErrorCaption));
        }
        return;
    }
    // A confirmed stop or close shows no outcome.
    if (endedIn != RunPhase::Running) {
        return;
    }
    switch (end.outcome) {
    case RunOutcome::RowsWritten:
        dialogs.Attention(&view_.Window());
        if (dialogs.Question(&view_.Window(),
                             FromUtf8(messages::kRowsWritten) + QLatin1Char('\n') +
                                 FromUtf8(messages::kOpenFileQuestion),
                             FromUtf8(messages::kRunEndedCaption), true)) {
            OpenOutput();
        }
        break;
    case RunOutcome::MissedPages: {
        dialogs.Attention(&view_.Window());
        const QString text = FromUtf8(messages::MissedPagesText(end.missedPages)) + QLatin1Char('\n') +
                             FromUtf8(messages::kMissedPagesResume) + QLatin1Char('\n') +
                             FromUtf8(messages::kOpenFileQuestion);
        // No is the default, as in the completion question.
        if (dialogs.Question(&view_.Window(), text, FromUtf8(messages::kRunEndedCaption), true)) {
            OpenOutput();
        }
        break;
    }
    case RunOutcome::NothingFound:
        dialogs.Attention(&view_.Window());
        dialogs.Information(&view_.Window(), FromUtf8(messages::kNoData), FromUtf8("検索終了"));
        break;
    case RunOutcome::SiteUnreachable:
        ClearProgress();
        dialogs.Attention(&view_.Window());
        dialogs.Information(&view_.Window(), FromUtf8(messages::kUnreachable), FromUtf8(messages::kErrorCaption));
        break;
    case RunOutcome::SiteRefusing:
        ClearProgress();
        dialogs.Attention(&view_.Window());
        dialogs.Information(&view_.Window(), FromUtf8(messages::kSiteRefusing), FromUtf8(messages::kErrorCaption));
        break;
    case RunOutcome::Stopped:
    case RunOutcome::Failed:
        break;
    }
}

void RunControl::OpenOutput() {
    Dialogs& dialogs = view_.Dlg();
    if (FileExists(outputPath_)) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(outputPath_));
        // Said rather than left silent: the user still learns where the file is. The launcher's
        // failure may come once the window is back at rest.
        RunView& view = view_;
        dialogs.OpenDocument(path, &view.Window(), [&view, path] {
            view.Handle([&view, &path] {
                view.Dlg().Information(&view.Window(), FromUtf8(messages::kNoApplication) + path,
                                       FromUtf8(messages::kRunEndedCaption));
            });
        });
    } else {
        dialogs.Information(&view_.Window(), FromUtf8("該当するファイルが見つかりませんでした。"),
                            FromUtf8(messages::kRunEndedCaption));
    }
}

void RunControl::SetRunControls(bool running) {
    widgets_.btnAction->setEnabled(!running);
    widgets_.btnClear->setEnabled(!running);
    widgets_.btnCancel->setEnabled(running);
    view_.SetCriteriaEnabled(!running);
}

void RunControl::RestoreIdle() {
    ClearProgress();
    SetRunControls(false);
}

void RunControl::ClearProgress() {
    ClearTaskbar();
    widgets_.prgBar->setValue(0);
    widgets_.lblStatus->SetCaption(QString());
}

void RunControl::ClearTaskbar() {
    if (view_.TaskbarAvailable()) {
        SetTaskbarProgressState(TaskbarProgress::None);
    }
}

void RunControl::SetBusyCursor() {
    if (!busyCursor_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyCursor_ = true;
    }
}

void RunControl::RestoreCursor() {
    if (busyCursor_) {
        QApplication::restoreOverrideCursor();
        busyCursor_ = false;
    }
}

void RunControl::InitProgress(int maximum) {
    owner_.Post([this, maximum] {
        widgets_.prgBar->setRange(0, maximum);
        widgets_.prgBar->setValue(0);
    });
}

void RunControl::StepProgress() {
    owner_.Post([this] {
        QProgressBar* bar = widgets_.prgBar;
        bar->setValue(bar->value() + 1);
        if (view_.TaskbarAvailable()) {
            SetTaskbarProgressValue(static_cast<std::uint64_t>(bar->value()),
                                    static_cast<std::uint64_t>(bar->maximum()));
        }
    });
}

void RunControl::ShowStatus(const SearchStatus&, const std::string& text) {
    owner_.Post([this, text] { widgets_.lblStatus->SetCaption(QString::fromStdString(text)); });
}

void RunControl::ShowRetry(int secondsLeft, int retry) {
    // The taskbar's progress stays as it is while the page waits.
    owner_.Post([this, secondsLeft, retry] {
        widgets_.lblStatus->SetCaption(FromUtf8(RetryCountdownText(secondsLeft, retry)));
    });
}

void RunControl::ReportEnd(const RunEnd& end) {
    // The worker returns right after this call; the end is shown once its thread is collected.
    owner_.Post([this, end] { view_.Handle([this, &end] { EndReported(end); }); });
}

} // namespace zbg
